// How a material of the library becomes a glTF 2.0 material: the arguments its renderer
// material is made with (colors linear, numbers within their ranges, images found), as the
// metallic-roughness factors, maps and the Khronos extensions the values need. A kind that
// glTF cannot hold as it is comes as close as it can, and the note says what differs.
#pragma once

#include "RendererBridge.h"

#include <tiny_gltf.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane_export {

// The texture index of an image file (absolute path), made the first time it is asked for;
// -1 when it cannot be taken (the reason goes to the notes).
using TextureOf = std::function<int(const std::string& path)>;

struct ExportedMaterial {
    tinygltf::Material material;
    bool mapped = false;                // its primitive needs texture coordinates
    bool normalMapped = false;          // and tangents
    std::vector<std::string> notes;     // what glTF does not hold as the library does
    std::vector<std::string> extensions; // the extensions it uses
};

ExportedMaterial ToGltf(const std::string& name, const std::string& kind,
                        const std::vector<corvane::RendererArgument>& arguments, const TextureOf& texture);

} // namespace corvane_export
