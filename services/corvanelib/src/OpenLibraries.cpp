/*
 * Helpers over the process-wide table of open libraries: looking up handles and reporting a
 * missing one, closing a library together with the sub-libraries it opened, checking ownership,
 * text choice and parameter types, opening a parameter's material as a child library, and text
 * helpers for data lines and relative paths.
 */
#include "OpenLibraries.h"

#include <filesystem>
#include <memory>

namespace corvane {

// The table is a function-local static, created on the first call.
LockedHandleTable<Library>& Libraries() {
    static LockedHandleTable<Library> table(2);
    return table;
}

Library* FindLibrary(const char* entry, CvnLibrary handle) {
    Library* library = Libraries().Get(handle);
    if (!library) Report(entry, "no open library has the handle " + std::to_string(handle));
    return library;
}

// The handle leaves the table before its children close; the library itself is freed on return,
// after them. A handle already gone returns at once.
void CloseTree(CvnLibrary handle) {
    std::unique_ptr<Library> library = Libraries().Remove(handle);
    if (!library) return;
    for (const auto& [name, child] : library->children) CloseTree(child);
}

bool IsOwnedByCaller(const char* entry, CvnLibrary handle, const Library& library) {
    // Only a library with no parent (0) belongs to the caller.
    if (library.parent == 0) return true;
    Report(entry, "library " + std::to_string(handle) +
                      " belongs to the library that gave it out and closes with it");
    return false;
}

bool IsOwnText(const char* entry, int32_t which) {
    if (which != 1)
        Report(entry, "which text is 1 (the material's own), not " + std::to_string(which));
    return which == 1;
}

Parameter* FindTypedParameter(const char* entry, Library& library, const char* name,
                              std::string_view typeTag) {
    Parameter* parameter = library.material.FindParameter(name);
    if (!parameter) {
        Report(entry, "\"" + library.material.name + "\" has no parameter \"" + name + "\"");
        return nullptr;
    }
    // A parameter of the right name but another type is reported and refused.
    if (parameter->typeTag != typeTag) {
        Report(entry, "parameter \"" + parameter->name + "\" is " + parameter->typeTag +
                          ", not " + std::string(typeTag));
        return nullptr;
    }
    return parameter;
}

// The child leaves children either way; it is closed unless it is keep, so a caller can detach a
// child it goes on using.
void DropSubLibrary(Library& library, const std::string& parameter, CvnLibrary keep) {
    const auto it = library.children.find(parameter);
    if (it == library.children.end()) return;
    const CvnLibrary child = it->second;
    library.children.erase(it);
    if (child != keep) CloseTree(child);
}

CvnLibrary SubLibrary(const char* entry, CvnLibrary handle, Library& library,
                      const Parameter& parameter) {
    const auto it = library.children.find(parameter.name);
    // A recorded child whose handle is still open is reused; a stale one is opened anew and
    // replaced.
    if (it != library.children.end() && Libraries().Get(it->second)) return it->second;
    auto child = std::make_unique<Library>();
    child->path = library.Resolve(parameter.value);
    std::string error;
    if (!LoadMaterialFile(child->path, child->material, error)) {
        Report(entry, "parameter \"" + parameter.name + "\": " + error);
        return 0;
    }
    child->parent = handle;
    const CvnLibrary added = Libraries().Add(std::move(child));
    // When Add gives 0, children is unchanged and 0 is returned, as on a failed load.
    if (added) library.children[parameter.name] = added;
    return added;
}

// The serialized lines with leading spaces cut; lines empty or of spaces only are skipped, so "
// a\n\nb" gives "a" and "b".
std::vector<std::string> DataLines(const Material& m) {
    std::vector<std::string> lines;
    const std::string text = SerializeMaterial(m);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos) lines.push_back(line.substr(first));
        pos = end + 1;
    }
    return lines;
}

std::string PathRelativeTo(const std::string& path, const std::string& folder) {
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(folder);
    // A path outside folder (starting with "..") or with no relative form comes back as given;
    // /x/y/z.png against /x gives y/z.png.
    if (relative.empty() || *relative.begin() == "..") return path;
    return relative.string();
}

} // namespace corvane
