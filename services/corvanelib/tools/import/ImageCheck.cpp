#include "ImageCheck.h"

#include "LfImageLayout.h"
#include "LfWrapper.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace corvane_import {

bool CheckImage(const std::string& bytes, int index, std::string& extension, std::string& error)
{
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
    if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0)
        extension = ".png";
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF", 3) == 0)
        extension = ".jpg";
    else {
        error = "has an image (" + std::to_string(index) + ") that is neither PNG nor JPEG";
        return false;
    }
    // The decoder trusts an image's layout: checked first, as the renderer checks it.
    auto inflate = [](char* out, int room, const char* in, int size, bool headerless) {
        return headerless ? stbi_zlib_decode_noheader_buffer(out, room, in, size)
                          : stbi_zlib_decode_buffer(out, room, in, size);
    };
    if (std::string fault = extension == ".png" ? lfwrapper::PngDataFault(bytes, inflate) : lfwrapper::JpegDataFault(bytes);
        !fault.empty()) {
        error = "has an image (" + std::to_string(index) + ") that " + fault;
        return false;
    }
    int w = 0, h = 0, n = 0;
    bool read = stbi_info_from_memory(data, length, &w, &h, &n);
    bool tooLarge = w > LF_MAX_IMAGE_SIDE || h > LF_MAX_IMAGE_SIDE;
    if (!read || w <= 0 || h <= 0 || tooLarge) {
        error = "has an image (" + std::to_string(index) + ") that does not decode" +
                (tooLarge ? " (sides of 1 to " + std::to_string(LF_MAX_IMAGE_SIDE) + " pixels are taken)" : "");
        return false;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &n, 0), stbi_image_free);
    if (!pixels) {
        error = "has an image (" + std::to_string(index) + ") that does not decode (" + stbi_failure_reason() + ")";
        return false;
    }
    return true;
}

} // namespace corvane_import
