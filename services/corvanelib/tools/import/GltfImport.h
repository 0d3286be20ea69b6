// The materials of a glTF 2.0 source (.gltf with its buffers and images, or .glb) in the
// form an import writes: its images checked once each, its materials checked against
// glTF's ranges and their text made by GltfMaterialText.
#pragma once

#include "ImportPlan.h"

#include <filesystem>
#include <string>

namespace corvane_import {

// Reads source into out. A material whose numbers glTF does not take is kept with its
// refusal; a source that cannot be read, or an image of it that a material uses and that
// cannot be taken, fails the whole source: false and a message naming the file.
bool CollectGltf(const std::filesystem::path& source, Collected& out, std::string& error);

} // namespace corvane_import
