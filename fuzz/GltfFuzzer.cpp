// The glTF importer: the input is a .gltf (or, starting with "glTF", a .glb) file beside an
// image of its own and below a secret file. Whatever it holds, an import either fails and
// leaves the library folder as it was (empty), or succeeds with every file
// inside the library, nothing of the secret copied in and no hidden working folder left.
#include "ImportChecks.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Folders {
    fs::path source, library;
    Folders()
    {
        fs::path root = fuzz::Scratch();
        source = root / "in" / "source";
        library = root / "library";
        fs::create_directories(source);
        fuzz::WriteFile((root / "in" / "secret.png").string(), fuzz::kSecret.data(), fuzz::kSecret.size());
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

    corvane_import::Result result = fuzz::ImportWithStandInPreviews(source, folders.library);
    fuzz::CheckLibrary(result, folders.library, [](const std::string& bytes) { return bytes == fuzz::kSecret; });
    return 0;
}
