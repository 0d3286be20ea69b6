// Reading a glTF 2.0 source (.gltf with its buffers and images, or .glb) as untrusted input:
// its layout and nesting checked before it is parsed, external files read only from inside
// its folder and within a size limit, and its images kept as their bytes, undecoded.
#pragma once

#include <tiny_gltf.h>

#include <filesystem>
#include <map>
#include <string>

namespace corvane_import {

struct Source {
    tinygltf::Model model;
    std::map<int, std::string> imageBytes; // by image index, as the file holds them
};

// Reads source into loaded. On failure false and what is wrong: either a whole message that
// begins with a file's quoted name, or the words that follow the source's name.
bool LoadSource(const std::filesystem::path& source, Source& loaded, std::string& error);

} // namespace corvane_import
