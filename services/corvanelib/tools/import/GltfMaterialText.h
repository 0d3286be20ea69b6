// How a glTF material becomes the text of a material file of the library: its factors as
// parameters, its maps, their texture transforms and its alpha mode as arguments of the
// renderer's "metallic-roughness" material, and what cannot be carried over said in words.
#pragma once

#include "ImageCheck.h"

#include <tiny_gltf.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane_import {

// The image a texture reference reaches, or -1; what is lost on the way (another set of
// texture coordinates, clamped or mirrored wrapping) goes to leftOut, named by what.
int ImageOf(const tinygltf::Model& model, int textureIndex, int texCoord, const char* what,
            std::vector<std::string>& leftOut);

// A texture reference's KHR_texture_transform.
struct UvTransform {
    double offset[2] = {0, 0};
    double rotation = 0;
    double scale[2] = {1, 1};
    bool present = false;
};

UvTransform TransformOf(const tinygltf::ExtensionMap& extensions);
bool SameTransform(const UvTransform& a, const UvTransform& b);

// Whether the material extension of that name is carried over (what of it is not, such as
// its maps, MaterialText names).
bool CarriedOver(const std::string& extension);

// The text as one line: control characters as blanks, no blanks at either end.
std::string OneLine(std::string text);

// A map of a material: the renderer's argument, the path of its texture in the library and
// its own texture transform where it differs from the one the maps share.
struct MapUse {
    const char* argument;
    std::string path;
    UvTransform own;
    ImageColors colors; // of its image, as a color map
};

// The material file's text for material m, named name, with its preview at
// previews/<stem>.png; maps are its maps, uv the texture transform they share.
std::string MaterialText(const tinygltf::Material& m, const std::string& name, const std::string& stem,
                         const std::vector<MapUse>& maps, const UvTransform& uv, std::vector<std::string>& leftOut);

} // namespace corvane_import
