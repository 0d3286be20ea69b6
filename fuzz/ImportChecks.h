#pragma once
// What the importer's fuzz targets share: a secret file outside the source's folder, an
// import whose previews are stand-ins, and the promises the library keeps after it whatever
// the source held: a failure says why and leaves nothing, no working folder or link is left,
// and nothing of the secret is copied in.
#include "FuzzSupport.h"

#include "LibraryImport.h"

#include <filesystem>
#include <functional>
#include <string>

namespace fuzz {

inline const std::string kSecret = "\x89PNG\r\n\x1a\n secret bytes that must never be copied";

// Imports source into library, each preview written as a few bytes of stand-in.
inline corvane_import::Result ImportWithStandInPreviews(const std::filesystem::path& source,
                                                        const std::filesystem::path& library) {
    corvane_import::Options options;
    options.previewers = {[](const std::filesystem::path&, const std::filesystem::path& png, std::string&) {
        WriteFile(png.string(), "png", 3);
        return true;
    }};
    return corvane_import::ImportIntoLibrary({source}, library, options);
}

// The library's promises after result; fromOutside tells, from a file's bytes, whether the
// secret reached it.
inline void CheckLibrary(const corvane_import::Result& result, const std::filesystem::path& library,
                         const std::function<bool(const std::string& bytes)>& fromOutside) {
    FUZZ_CHECK(result.Complete() || !result.errors.empty(), "a failure says why");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(library)) {
        std::string name = std::filesystem::relative(entry.path(), library).string();
        if (result.imported == 0)
            FUZZ_CHECK(false, "a failed import leaves nothing", name);
        FUZZ_CHECK(name.rfind(".corvane-import", 0) != 0, "no working folder is left", name);
        FUZZ_CHECK(!entry.is_symlink(), "no link is made", name);
        if (entry.is_regular_file())
            FUZZ_CHECK(!fromOutside(ReadFile(entry.path().string())), "nothing from outside the source's folder",
                       name);
    }
}

} // namespace fuzz
