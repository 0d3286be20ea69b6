// The renderer service's entries, as the tools that render material previews and their
// tests load them (service_loader::Load, ServiceLoader.h); they build the preview scene with
// lfwrapper::BuildPreviewScene (LfPreviewScene.h) and read the image back with TgaReader.h.
#pragma once

#include "CorvaneLib.h"
#include "LfPreviewScene.h"

namespace corvane_preview {

using Renderer = lfwrapper::Entries;

} // namespace corvane_preview
