#include "TgaReader.h"

#include "RegularFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace shared {

std::vector<uint32_t> TgaImage::Argb() const {
    std::vector<uint32_t> pixels(bgra.size() / 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &bgra[i * 4];
        pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    return pixels;
}

bool ReadTga(std::string_view bytes, TgaImage& image, std::string& error) {
    auto byte = [&](std::size_t at) { return static_cast<uint8_t>(bytes[at]); };
    auto word = [&](std::size_t at) { return static_cast<int>(byte(at) | byte(at + 1) << 8); };
    if (bytes.size() < 18) {
        error = "shorter than a TGA header";
        return false;
    }
    const int type = byte(2), depth = byte(16);
    if (type != 2 && type != 10) {
        error = "not a true-color TGA: type " + std::to_string(type);
        return false;
    }
    if (depth != 24 && depth != 32) {
        error = "not 24 or 32 bits a pixel: " + std::to_string(depth);
        return false;
    }
    const int width = word(12), height = word(14);
    if (width == 0 || height == 0) {
        error = "an image of no pixels";
        return false;
    }
    const bool fromTop = byte(17) & 0x20;
    const std::size_t size = depth / 8;
    // After the header: the identification field, then a colour map, if any, which a
    // true-color image does not use.
    std::size_t at = 18 + byte(0) + (byte(1) ? static_cast<std::size_t>(word(5)) * ((byte(7) + 7) / 8) : 0);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    auto cutShort = [&] {
        error = "its pixel data is cut short";
        return false;
    };
    // Before the pixels are made room for: the data must be able to hold them (a packet
    // gives at most 128 pixels).
    const std::size_t left = bytes.size() - std::min(at, bytes.size());
    if (type == 2 ? left / size < pixels : left < pixels / 128)
        return cutShort();
    std::vector<uint8_t> stored(pixels * 4);
    auto take = [&](std::size_t n) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        uint8_t* q = &stored[n * 4];
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = size == 4 ? p[3] : 255;
    };
    for (std::size_t n = 0; n < pixels;) {
        // Raw pixels, or packets of a header byte and then one pixel repeated or up to 128
        // pixels as they are.
        std::size_t count = 1;
        bool repeat = false;
        if (type == 10) {
            if (at >= bytes.size()) return cutShort();
            count = (byte(at) & 0x7Fu) + 1;
            repeat = byte(at++) & 0x80;
        }
        for (std::size_t i = 0; i < count && n < pixels; ++i, ++n) {
            if (at + size > bytes.size()) return cutShort();
            take(n);
            if (!repeat || i + 1 == count) at += size;
        }
    }
    image.width = width;
    image.height = height;
    image.bgra.resize(stored.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const std::size_t from = static_cast<std::size_t>(fromTop ? y : height - 1 - y) * row;
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(from), row,
                    image.bgra.begin() + static_cast<std::ptrdiff_t>(y * row));
    }
    return true;
}

bool ReadTgaFile(const std::string& path, TgaImage& image, std::string& error) {
    std::string bytes;
    // The largest image a side of the renderer allows, in 32 bits a pixel, and its header.
    constexpr std::size_t kLimit = std::size_t{1} << 31;
    if (!ReadRegularFile(path, kLimit, bytes, error)) return false;
    return ReadTga(bytes, image, error);
}

} // namespace shared
