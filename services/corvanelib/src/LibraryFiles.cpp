/*
 * Renames, duplicates and creates material files in a library folder, and lists the files that
 * belong to one material. Rename and duplicate load the material through Load, which keeps the
 * parsed Material and its original text together, so UpdateMaterialText can carry the text's
 * layout into the new file. File stems come from SafeFileStem and are checked against the folder
 * with names folded, so no two files differ in case alone. When a step fails, the functions unlink
 * what they had already written before returning false.
 */
#include "LibraryFiles.h"

#include "FileNames.h"
#include "Library.h"
#include "MaterialText.h"
#include "NewMaterial.h"
#include "RenderClasses.h"
#include "SafeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Uses symlink_status, so a dangling symbolic link still counts as present. A lookup that fails
// for a reason other than not-found reports file_type::none, which also counts as present.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Whether a file of that name is in the folder, case aside (as a file system that ignores
// case sees it, so that no two files of a library differ in case alone).
bool Taken(const fs::path& folder, const std::string& name) {
    // The exact lookup is checked first. The scan then compares folded names, so "Oak.png" is
    // taken when "oak.png" exists. If the folder cannot be listed, the loop ends at once and only
    // the exact check counts.
    if (Exists(folder / name)) return true;
    const std::string folded = corvane_import::FoldedName(name);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (corvane_import::FoldedName(it->path().filename().string()) == folded) return true;
    return false;
}

// Gives a path relative to the library folder: stem "oak" gives "<preview folder>/oak.png".
std::string PreviewOf(const std::string& stem) {
    return std::string(CVN_LIBRARY_PREVIEW_FOLDER "/") + stem + ".png";
}

// A file stem for a name that neither a material nor a preview of the folder has yet.
std::string FreeStem(const fs::path& folder, const std::string& name) {
    // A name that sanitizes to nothing falls back to "material". Suffixes start at 2: if "oak"
    // clashes with a material file or with a preview, it tries "oak-2", then "oak-3", and so on.
    // Both names must be free, so a preview written under the stem lands on no other file.
    std::string wanted = corvane_import::SafeFileStem(name);
    if (wanted.empty()) wanted = "material";
    std::string stem = wanted;
    for (int n = 2; Taken(folder, stem + std::string(kMaterialExtension)) ||
                    Taken(folder / CVN_LIBRARY_PREVIEW_FOLDER, stem + ".png");
         ++n)
        stem = wanted + "-" + std::to_string(n);
    return stem;
}

// Keeps the file's text beside its parse so that later writes can start from the old text.
struct Loaded {
    std::string text;
    Material material;
};

bool Load(const std::string& path, Loaded& loaded, std::string& error) {
    return LoadMaterialFile(path, loaded.material, error, &loaded.text);
}

// The relative image paths a material uses: its image parameters and its render block's
// literal images.
std::set<std::string> ImagesOf(const Material& m) {
    std::set<std::string> images;
    for (const Parameter& p : m.parameters)
        if (p.typeTag == kTagTexture && !p.value.empty()) images.insert(p.value);
    // A render argument counts only when its class is known and its rule is texture-typed. "=name"
    // references are skipped, because the parameter they point to was already collected above.
    const auto renderClass = RenderClasses::Instance().Find(m.renderKind);
    for (const RenderArgument& a : m.arguments) {
        if (!renderClass || ParameterReference(a.value)) continue;
        const RenderArgumentRule* rule = renderClass->Find(a.name);
        if (rule && rule->typeTag == kTagTexture && !a.value.empty()) images.insert(a.value);
    }
    return images;
}

// Reads at most 512 MiB (512 << 20 bytes) and writes the bytes at `relative` under `folder`. The
// error comes from whichever step failed.
bool CopyFile(const fs::path& from, const std::string& folder, const std::string& relative, std::string& error) {
    std::string bytes;
    return ReadTextFile(from.string(), std::size_t(512) << 20, bytes, error) &&
           shared::WriteInsideFolder(folder, relative, bytes, error);
}

} // namespace

bool RenameMaterial(const std::string& path, const std::string& name, std::string& newPath,
                    std::string& error) {
    // The name becomes a "name:" header line, so it must be a single line.
    if (name.empty() || !IsSingleLine(name)) {
        error = "a material's name is one line of text, not empty";
        return false;
    }
    Loaded old;
    if (!Load(path, old, error)) return false;
    const fs::path file(path);
    const fs::path folder = file.parent_path();
    const std::string oldStem = file.stem().string();
    std::string stem = corvane_import::SafeFileStem(name);
    if (stem.empty()) stem = "material";
    Material renamed = old.material;
    renamed.name = name;
    std::string text;
    if (stem == oldStem || corvane_import::FoldedName(stem) == corvane_import::FoldedName(oldStem)) {
        // The same file, or one that differs in case alone: the name changes, the file stays.
        newPath = path;
        return SaveMaterial(path, old.text, renamed, nullptr, error);
    }
    newPath = (folder / (stem + std::string(kMaterialExtension))).string();
    // The new file name is checked with case folded, as Taken does everywhere.
    if (Taken(folder, fs::path(newPath).filename().string())) {
        error = "the name is taken: a file " + fs::path(newPath).filename().string() + " exists already";
        return false;
    }
    // Only the usual preview for the old stem, when it exists, follows the rename. A custom
    // preview path is left as it is and stays referenced.
    const bool movePreview = old.material.preview == PreviewOf(oldStem) && Exists(folder / PreviewOf(oldStem));
    if (movePreview) {
        if (Taken(folder / CVN_LIBRARY_PREVIEW_FOLDER, stem + ".png")) {
            error = "the name is taken: a preview " + PreviewOf(stem) + " exists already";
            return false;
        }
        renamed.preview = PreviewOf(stem);
    }
    // The new file is written before anything is removed, so a failure here leaves the old
    // material untouched.
    if (!UpdateMaterialText(old.text, renamed, text, error) || !WriteNewMaterialFile(newPath, text, error))
        return false;
    // link gives the preview a second name rather than renaming it, so the old name survives until
    // the old material is gone. If link fails, the new material file is removed again.
    if (movePreview && link((folder / PreviewOf(oldStem)).c_str(), (folder / PreviewOf(stem)).c_str()) != 0) {
        error = "cannot move the preview to " + PreviewOf(stem) + ": " + std::strerror(errno);
        unlink(newPath.c_str());
        return false;
    }
    // If the old file cannot be removed, both new names are undone.
    if (unlink(path.c_str()) != 0) {
        error = "cannot remove " + path + ": " + std::strerror(errno);
        if (movePreview) unlink((folder / PreviewOf(stem)).c_str());
        unlink(newPath.c_str());
        return false;
    }
    if (movePreview) unlink((folder / PreviewOf(oldStem)).c_str());
    return true;
}

bool DuplicateMaterial(const std::string& path, const std::string& folder, std::string& newPath,
                       std::string& error) {
    Loaded old;
    if (!Load(path, old, error)) return false;
    const fs::path from = fs::path(path).parent_path();
    // "Oak" gives the name "Oak copy", and its stem is made free in the target folder.
    const std::string stem = FreeStem(folder, old.material.name + " copy");
    Material copy = old.material;
    copy.name = old.material.name + " copy";
    Library source;
    source.path = path;
    source.material = old.material;
    // The source preview is resolved as Library does for the source file.
    const std::string preview = source.PreviewPath();
    // Cleared so that a copy without a preview file does not point at the source's preview name.
    copy.preview.clear();
    if (!preview.empty() && Exists(preview)) {
        copy.preview = PreviewOf(stem);
        if (!CopyFile(preview, folder, copy.preview, error)) return false;
    }
    // Lexical normalization makes "a/./b" and "a/b" count as the same folder. An image is copied
    // only when its path is relative, not empty, does not climb out with "..", exists in the
    // source folder and is absent from the target. Files already in the target folder are never
    // replaced.
    if (fs::path(folder).lexically_normal() != from.lexically_normal()) {
        for (const std::string& image : ImagesOf(old.material)) {
            const fs::path relative = fs::path(image).lexically_normal();
            if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") continue;
            if (Exists(fs::path(folder) / relative) || !Exists(from / relative)) continue;
            if (!CopyFile(from / relative, folder, relative.string(), error)) return false;
        }
    }
    std::string text;
    newPath = (fs::path(folder) / (stem + std::string(kMaterialExtension))).string();
    if (!UpdateMaterialText(old.text, copy, text, error) || !WriteNewMaterialFile(newPath, text, error)) {
        // The preview copied above is removed when the material file cannot be written.
        if (!copy.preview.empty()) unlink((fs::path(folder) / copy.preview).c_str());
        return false;
    }
    return true;
}

bool NewMaterialFile(const std::string& folder, const std::string& renderClass, std::string& newPath,
                     std::string& error) {
    const auto found = RenderClasses::Instance().Find(renderClass);
    if (!found) {
        error = "there is no renderer material \"" + renderClass + "\"";
        return false;
    }
    // Class "Glass" gives the name "New Glass".
    const std::string name = "New " + renderClass;
    const Material m = NewMaterial(*found, name);
    newPath = (fs::path(folder) / (FreeStem(folder, name) + std::string(kMaterialExtension))).string();
    return WriteNewMaterialFile(newPath, SerializeMaterial(m), error);
}

std::vector<std::string> FilesOfMaterial(const std::string& path) {
    // The material's own path always comes first. If the file does not load, that path is the
    // whole answer.
    std::vector<std::string> files{path};
    Loaded loaded;
    std::string error;
    if (!Load(path, loaded, error)) return files;
    const fs::path folder = fs::path(path).parent_path().lexically_normal();
    // Example: with folder "/lib" and sub "textures", "/lib/textures/a.png" gives "a.png" and is
    // inside; "/lib/other/a.png" gives "../other/a.png" and is not.
    const auto inside = [&](const fs::path& p, const char* sub) {
        const fs::path relative = p.lexically_normal().lexically_relative(folder / sub);
        return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
    };
    Library library;
    library.path = path;
    library.material = loaded.material;
    const std::string preview = library.PreviewPath();
    if (!preview.empty() && inside(preview, CVN_LIBRARY_PREVIEW_FOLDER) && Exists(preview)) files.push_back(preview);
    std::set<std::string> mine;
    for (const std::string& image : ImagesOf(loaded.material)) {
        const fs::path resolved = fs::path(library.Resolve(image)).lexically_normal();
        if (inside(resolved, CVN_LIBRARY_TEXTURE_FOLDER) && Exists(resolved)) mine.insert(resolved.string());
    }
    // Images another material of the folder uses stay.
    std::error_code ec;
    // The scan stops early once no candidate image is left. It skips this material itself and any
    // file that does not load.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && !mine.empty(); it.increment(ec)) {
        if (it->path().extension() != kMaterialExtension || it->path() == fs::path(path).lexically_normal()) continue;
        Loaded other;
        if (!Load(it->path().string(), other, error)) continue;
        Library otherLibrary;
        otherLibrary.path = it->path().string();
        for (const std::string& image : ImagesOf(other.material))
            mine.erase(fs::path(otherLibrary.Resolve(image)).lexically_normal().string());
    }
    files.insert(files.end(), mine.begin(), mine.end());
    return files;
}

} // namespace corvane
