// Taking materials into a library folder: the entry point that corvane-import and the
// palette's import both call. A source is a glTF 2.0 file (.gltf with its buffers and
// images, or .glb), a texture-set folder (maps named <set>_<map>) or a .zip of one. Each
// material becomes <name>.cvmat in the folder, its maps textures/<name>-<map>.png or .jpg
// and its preview previews/<name>.png.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane_import {

// Renders the preview of the material file `material` into the PNG file `png`; on failure
// false and a message.
using PreviewRenderer =
    std::function<bool(const std::filesystem::path& material, const std::filesystem::path& png, std::string& error)>;

struct Options {
    // The same source material already in the folder (the same source file's name and the
    // same material name) is updated instead of skipped.
    bool replace = false;
    // What renders the previews: as many previews are rendered at once as there are
    // renderers, each called from one thread only. None: no preview is made.
    std::vector<PreviewRenderer> previewers;
};

// What happens to a material of a source, or to a source, as it happens.
struct Event {
    enum class Kind {
        Imported, // a material's files are made (they are in place once its source is Done)
        Skipped,  // a material is in the folder already and is left as it is
        Refused,  // a material is not imported: message says why
        Failed,   // a source is not imported at all: message says why
        Done,     // a source is done: message sums it up
    } kind;
    std::filesystem::path source;
    std::string material;                      // the material's name; empty for the source as a whole
    std::filesystem::path file;                // the material file where it ends up
    std::vector<std::filesystem::path> files;  // its preview and textures, where they end up
    std::vector<std::string> leftOut;          // what of it is not carried over
    std::string message;
    bool replaced = false;  // Imported over the same source material
    size_t done = 0, count = 0; // materials of the source dealt with so far, and in all
};
using Progress = std::function<void(const Event&)>;

struct Result {
    size_t imported = 0, replaced = 0, skipped = 0, refused = 0, failedSources = 0;
    std::vector<std::string> errors;               // a whole message for each refusal or failure
    std::vector<std::filesystem::path> materials;  // the material files written
    // Every material of every source is in the folder (imported now or before).
    bool Complete() const { return refused == 0 && failedSources == 0; }
};

// Imports every material of every source into folder, which must exist. The files of one
// source are made in a hidden folder inside it and moved into place once all of them are
// complete, all of them or none; a source that fails, or whose materials are all refused,
// leaves nothing behind, not even the textures/ and previews/ folders it would have made.
// Imports into one folder take turns (a lock file in it, removed after; the one that waits
// says so on standard error), and each first puts back and clears what an import killed in
// that folder left.
Result ImportIntoLibrary(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& folder,
                         const Options& options, const Progress& progress = {});

// A progress that prints a line for each event to out (refusals and failures to errors),
// as corvane-import does.
Progress PrintedProgress(FILE* out, FILE* errors);

} // namespace corvane_import
