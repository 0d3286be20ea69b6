// Reading the TGA files the renderer writes, and any other true-color TGA: for the tools that
// turn a render into a preview and for the tests and benchmarks that look at one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shared {

// A true-color image, rows from the top, four bytes a pixel in the file's order: blue, green,
// red, then alpha (255 where the file has none).
struct TgaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;

    const uint8_t* At(int x, int y) const { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
    // Every pixel as 0xAARRGGBB, rows from the top.
    std::vector<uint32_t> Argb() const;
};

// Reads an uncompressed or run-length coded true-color TGA of 24 or 32 bits a pixel, rows
// stored from the top or from the bottom. On failure: false and what is wrong in error.
bool ReadTga(std::string_view bytes, TgaImage& image, std::string& error);
// The same for the file at path.
bool ReadTgaFile(const std::string& path, TgaImage& image, std::string& error);

} // namespace shared
