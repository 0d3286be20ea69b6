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

// A texture reference inside a material extension's object (as the sheen's maps are), read
// as glTF's own references are: its texture (-1 when there is none or it is not a whole
// number), its texture coordinate set and its extensions.
struct ExtensionTexture {
    int index = -1, texCoord = 0;
    double scale = 1; // a normal map's
    tinygltf::ExtensionMap extensions;
};
ExtensionTexture ExtensionTextureOf(const tinygltf::Material& m, const char* extension, const char* key);

// The maps of material extensions that are carried over, after glTF's own in the order of
// the renderer's arguments: the extension and its key, the renderer's argument, the words
// that name the map's texture file and what the import's output calls it.
struct ExtensionMapUse {
    const char* extension;
    const char* key;
    const char* argument;
    const char* words;
    const char* what;
};
extern const ExtensionMapUse kExtensionMaps[3];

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
