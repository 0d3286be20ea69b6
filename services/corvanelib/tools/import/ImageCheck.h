// The check of an image that a glTF file holds before it is copied into a library: a PNG or
// a JPEG, its layout as the renderer checks it, sides the renderer takes, and decoded whole.
#pragma once

#include <string>

namespace corvane_import {

// Whether the bytes of image index may go into the library. On success the file extension
// it gets (".png" or ".jpg"); on failure false and what is wrong, in words that follow the
// source's name ("has an image (3) that ...").
bool CheckImage(const std::string& bytes, int index, std::string& extension, std::string& error);

} // namespace corvane_import
