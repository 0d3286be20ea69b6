// The glTF importer: the input is a .gltf (or, starting with "glTF", a .glb) file beside an
// image of its own and below a secret file. Whatever it holds, an import either fails and
// leaves the library folder as it was (empty), or succeeds with every file
// inside the library, nothing of the secret copied in and no hidden working folder left.
#include "FuzzSupport.h"

#include "LibraryImport.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kSecret = "\x89PNG\r\n\x1a\n secret bytes that must never be copied";

struct Folders {
    fs::path source, library;
    Folders()
    {
        fs::path root = fuzz::Scratch();
        source = root / "in" / "source";
        library = root / "library";
        fs::create_directories(source);
        fuzz::WriteFile((root / "in" / "secret.png").string(), kSecret.data(), kSecret.size());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Folders folders;
    std::error_code ec;
    fs::remove_all(folders.library, ec);
    fs::create_directory(folders.library);
    bool binary = size >= 4 && std::string_view(reinterpret_cast<const char*>(data), 4) == "glTF";
    fs::path source = folders.source / (binary ? "input.glb" : "input.gltf");
    fuzz::WriteFile(source.string(), data, size);

    corvane_import::Options options;
    options.previewers = {[](const fs::path&, const fs::path& png, std::string&) {
        fuzz::WriteFile(png.string(), "png", 3);
        return true;
    }};
    corvane_import::Result result = corvane_import::ImportIntoLibrary({source}, folders.library, options);
    bool imported = result.imported > 0;
    FUZZ_CHECK(result.Complete() || !result.errors.empty(), "a failure says why");
    for (const auto& entry : fs::recursive_directory_iterator(folders.library)) {
        std::string name = fs::relative(entry.path(), folders.library).string();
        if (!imported)
            FUZZ_CHECK(false, "a failed import leaves nothing", name);
        FUZZ_CHECK(name.rfind(".corvane-import", 0) != 0, "no working folder is left", name);
        FUZZ_CHECK(!entry.is_symlink(), "no link is made", name);
        if (entry.is_regular_file())
            FUZZ_CHECK(fuzz::ReadFile(entry.path().string()) != kSecret, "nothing from outside the source's folder",
                       name);
    }
    return 0;
}
