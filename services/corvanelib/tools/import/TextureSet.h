// Texture-set folders, the form in which free material libraries deliver most materials: a
// folder of maps named <set>_<map> (Bricks_Color.png, bricks_nor_gl_4k.jpg...), one
// material a set, and the same in a .zip of such a folder.
#pragma once

#include "ImportPlan.h"

#include <filesystem>
#include <string>

namespace corvane_import {

// Whether a file's name is that of a map of a texture set: then its set's name (as the file
// writes it) and the map, one of color, normal-gl, normal-dx, normal, roughness, metalness,
// arm (occlusion, roughness and metalness in red, green and blue), occlusion, displacement,
// opacity.
bool ParseMapName(const std::string& fileName, std::string& set, std::string& map);

// The sets of the folder (its own files and those of its subfolders, as far as they lie
// inside it) into out; false and a message naming the folder when none can be taken.
bool CollectTextureSetFolder(const std::filesystem::path& folder, Collected& out, std::string& error);

// The same for the files of a .zip archive.
bool CollectTextureSetZip(const std::filesystem::path& zip, Collected& out, std::string& error);

} // namespace corvane_import
