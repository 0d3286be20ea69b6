// Taking the materials of glTF 2.0 files (.gltf with its buffers and images, or .glb) into a
// library folder: one material file each, its textures under textures/ and its preview
// under previews/. The source is read by GltfSource, its images checked by ImageCheck and
// its materials written as text by GltfMaterialText; here their files are named and made.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane_import {

// Renders the preview of the material file `material` into the PNG file `png`; on failure
// false and a message.
using PreviewRenderer =
    std::function<bool(const std::filesystem::path& material, const std::filesystem::path& png, std::string& error)>;

struct Options {
    std::filesystem::path folder; // the library folder the materials go to; must exist
    bool replace = false;         // files of the same names are replaced, not kept
    PreviewRenderer preview;      // none: no preview is made
    FILE* progress = stdout;      // a line for each material, and what it leaves out
};

// Imports every material of one glTF or GLB file into options.folder. The files of the
// import are made in a hidden folder inside options.folder and moved into place once all of
// them are complete, all or none, so a failure leaves nothing behind. Imports into one
// folder take turns (a lock file in it; the one that waits says so on standard error), and
// each first puts back and clears what an import killed in that folder left. On failure:
// false and a message naming the file and what is wrong with it.
bool ImportFile(const std::filesystem::path& source, const Options& options, std::string& error);

// A material's name as a file name: lower-case ASCII letters and digits, other characters
// as single dashes, at most 64 characters; empty when nothing is left.
std::string SafeFileStem(const std::string& name);

} // namespace corvane_import
