// The renderer service's entries, found in a loaded module: for the tools that render
// material previews and their tests, which build the preview scene with
// lfwrapper::BuildPreviewScene (LfPreviewScene.h) and read the image back with TgaReader.h.
#pragma once

#include "CorvaneLib.h"
#include "LfPreviewScene.h"

#include <dlfcn.h>

namespace corvane_preview {

struct Renderer : lfwrapper::Entries {
    // Every entry from a loaded module; false when one is missing.
    bool Load(void* module) {
        return module && !Resolve([module](const char* name) { return dlsym(module, name); });
    }

};

} // namespace corvane_preview
