// Material files of the library into one glTF 2.0 file: each material on a sphere of its
// own (positions, normals, texture coordinates, and tangents where a normal map needs
// them), side by side. A .glb holds its images; a .gltf names image files written beside
// it. Every file is written beside its target and renamed into place.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane_export {

struct Options {
    FILE* progress = stdout; // a line for each material, and what glTF holds otherwise
};

// Writes the materials to `out` (.glb or .gltf, by its extension). False and the reason
// when a material does not read or a file cannot be written; nothing is written then.
bool ExportMaterials(const std::vector<std::filesystem::path>& materials, const std::filesystem::path& out,
                     const Options& options, std::string& error);

} // namespace corvane_export
