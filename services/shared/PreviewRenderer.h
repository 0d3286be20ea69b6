// The renderer service's entries, found in a loaded module, and the TGA reader: shared by
// the preview tool and the tests, which build the preview scene with
// lfwrapper::BuildPreviewScene.
#pragma once

#include "CorvaneLib.h"
#include "LfPreviewScene.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane_preview {

struct Renderer : lfwrapper::Entries {
    // Every entry from a loaded module; false when one is missing.
    bool Load(void* module) {
        return module && !Resolve([module](const char* name) { return dlsym(module, name); });
    }

};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, rows from the top
};

// Reads an uncompressed or run-length coded true-color TGA file.
inline bool ReadTga(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
    if (d.size() < 18) return false;
    const int type = d[2];
    const int w = d[12] | d[13] << 8;
    const int h = d[14] | d[15] << 8;
    const int bpp = d[16];
    const bool topDown = d[17] & 0x20;
    if ((type != 2 && type != 10) || (bpp != 24 && bpp != 32) || w <= 0 || h <= 0) return false;
    const std::size_t bytes = static_cast<std::size_t>(bpp / 8);
    std::size_t pos = 18 + d[0] + (d[1] ? (d[5] | d[6] << 8) * ((d[7] + 7) / 8) : 0);
    std::vector<uint32_t> raw(static_cast<std::size_t>(w) * h);
    auto pixelAt = [&](std::size_t at) {
        const uint32_t a = bytes == 4 ? d[at + 3] : 255;
        return a << 24 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 1]) << 8 | d[at];
    };
    std::size_t n = 0;
    while (n < raw.size()) {
        int count = 1;
        bool repeat = false;
        if (type == 10) {
            if (pos >= d.size()) return false;
            count = (d[pos] & 0x7F) + 1;
            repeat = d[pos++] & 0x80;
        }
        for (int i = 0; i < count && n < raw.size(); ++i) {
            if (pos + bytes > d.size()) return false;
            raw[n++] = pixelAt(pos);
            if (!repeat || i == count - 1) pos += bytes;
        }
    }
    image.width = w;
    image.height = h;
    image.pixels.resize(raw.size());
    for (int y = 0; y < h; ++y) {
        const int from = topDown ? y : h - 1 - y;
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(from) * w, w,
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    return true;
}

} // namespace corvane_preview
