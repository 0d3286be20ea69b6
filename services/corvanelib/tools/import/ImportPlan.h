// What a source gives the import before anything is named or written: its images, checked,
// and its materials, each with the maps it draws from them and the way its text is made once
// the files are named. Every kind of source (glTF, a texture-set folder, a zip of one) is
// read into this form; LibraryImport names its files and writes them.
#pragma once

#include "GltfMaterialText.h"
#include "ImageCheck.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane_import {

// An image that goes into the library's textures/.
struct PlannedImage {
    std::string bytes;
    std::string extension; // ".png" or ".jpg"
    ImageColors colors;    // as a color map
};

// A map of a material: the renderer's argument, the words its texture file is named with
// and the image it shows.
struct PlannedMap {
    const char* argument;
    const char* words;
    size_t image; // into Collected::images
    UvTransform own;
};

// The material file's text, given the stem of its file names and its maps with the paths of
// their textures; what of it is not carried over is added to leftOut.
using TextMaker = std::function<std::string(const std::string& stem, const std::vector<MapUse>& maps,
                                            std::vector<std::string>& leftOut)>;

struct PlannedMaterial {
    std::string name;    // as the palette shows it
    std::string source;  // the source material, in words: "\"file\", material \"name\""
    std::vector<PlannedMap> maps;
    TextMaker text;
    std::vector<std::string> leftOut;
    std::string refusal; // not empty: the material is not imported, for this reason
};

struct Collected {
    std::vector<PlannedImage> images;
    std::vector<PlannedMaterial> materials;
};

} // namespace corvane_import
