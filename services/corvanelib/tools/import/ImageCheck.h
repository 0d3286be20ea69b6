// The check of an image that a glTF file holds before it is copied into a library: a PNG or
// a JPEG, its layout as the renderer checks it, sides the renderer takes, and decoded whole.
#pragma once

#include <array>
#include <string>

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

} // namespace corvane_import
