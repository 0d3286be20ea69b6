// What the palette does to the files of a library folder: a material renamed (its name and
// its file, its preview with it), duplicated, made new of a renderer class, and the files
// that go to the trash with it. Nothing is ever overwritten: a name taken is an error, and
// a step that fails leaves every file as it was.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// Gives the material at `path` the name `name` and the file that name makes (its preview,
// when it has the usual one, follows); the new path in newPath. A name that keeps the file
// name changes only the text.
bool RenameMaterial(const std::string& path, const std::string& name, std::string& newPath,
                    std::string& error);

// A copy of the material at `path` in `folder` (its own folder, or another: the images it
// uses are copied along where that folder lacks them), named "<name> copy", with a copy of
// its preview; the new file's path in newPath.
bool DuplicateMaterial(const std::string& path, const std::string& folder, std::string& newPath,
                       std::string& error);

// A new material of a renderer class in `folder`, named "New <class>"; its path in newPath.
bool NewMaterialFile(const std::string& folder, const std::string& renderClass, std::string& newPath,
                     std::string& error);

// The material file, its preview when it lies inside the folder, and the images it uses in
// the folder's textures/ that no other material of the folder uses.
std::vector<std::string> FilesOfMaterial(const std::string& path);

} // namespace corvane
