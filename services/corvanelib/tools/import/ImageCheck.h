// The check of an image that a glTF file holds before it is copied into a library: a PNG or
// a JPEG, its layout as the renderer checks it, sides the renderer takes, and decoded whole.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace corvane_import {

// What a person sees of an image as a color map, in linear light: the mean of its texels
// (each weighted by its alpha), and the means of those darker and those brighter than it.
struct ImageColors {
    std::array<double, 3> mean{1, 1, 1}, dark{1, 1, 1}, bright{1, 1, 1};
};

// Whether the bytes of image index may go into the library. On success the file extension
// it gets (".png" or ".jpg"); on failure false and what is wrong, in words that follow the
// source's name ("has an image (3) that ...").
// colors, when given, gets the image's colors.
bool CheckImage(const std::string& bytes, int index, std::string& extension, std::string& error,
                ImageColors* colors = nullptr);

// An image's pixels: width by height texels of four 8-bit channels (red, green, blue,
// alpha), row after row from the top.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// Checks the bytes as CheckImage does, then decodes them; on failure false and what is
// wrong, in words that follow the image's name ("is neither PNG nor JPEG", "does not decode").
bool DecodeImage(const std::string& bytes, Pixels& pixels, std::string& error);

// The pixels as a PNG file's bytes (with an alpha channel only when one is not opaque).
std::string EncodePng(const Pixels& pixels);

} // namespace corvane_import
