// Texture-set sources: the input is either a .zip archive (when it starts with "PK") or a
// folder made of records (a name's length byte, the name, two bytes of size, the bytes; a
// name ending in "@" becomes a link to the secret file beside the folder). Whatever it holds,
// an import either fails and leaves the library folder empty, or succeeds with every file
// inside the library, nothing of the secret copied in and no hidden working folder left.
#include "ImportChecks.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

struct Folders {
    fs::path in, library;
    Folders()
    {
        fs::path root = fuzz::Scratch();
        in = root / "in";
        library = root / "library";
        fs::create_directories(in);
        fuzz::WriteFile((root / "Secret_Color.png").string(), fuzz::kSecret.data(), fuzz::kSecret.size());
    }
};

// The records of the input as files of the folder; names keep to one level, with a few
// letters a file name may hold.
void WriteFolder(const fs::path& folder, const uint8_t* data, size_t size)
{
    size_t at = 1;
    for (int files = 0; files < 16 && at < size; ++files) {
        size_t length = data[at++];
        if (at + length + 2 > size)
            return;
        std::string name;
        for (size_t i = 0; i < length; ++i) {
            char c = static_cast<char>(data[at + i]);
            bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.' || c == '@';
            name += fine ? c : '_';
        }
        at += length;
        size_t bytes = std::min<size_t>(size - at - 2, static_cast<size_t>(data[at]) << 8 | data[at + 1]);
        at += 2;
        if (name.empty() || name == "." || name == "..")
            name = "x";
        std::error_code ec;
        if (name.back() == '@') {
            name.pop_back();
            fs::create_symlink("../../Secret_Color.png", folder / (name.empty() ? "x" : name), ec);
        } else {
            fuzz::WriteFile((folder / name).string(), data + at, bytes);
        }
        at += bytes;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Folders folders;
    std::error_code ec;
    fs::remove_all(folders.library, ec);
    fs::remove_all(folders.in, ec);
    fs::create_directories(folders.library);
    fs::create_directories(folders.in);
    bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    fs::path source = zip ? folders.in / "set.zip" : folders.in / "sets";
    if (zip) {
        fuzz::WriteFile(source.string(), data, size);
    } else {
        fs::create_directories(source);
        WriteFolder(source, data, size);
    }

    corvane_import::Result result = fuzz::ImportWithStandInPreviews(source, folders.library);
    // The secret's words may come in the input itself (in an entry's name, say): then
    // finding them proves nothing.
    const bool inputHoldsSecret =
        std::string_view(reinterpret_cast<const char*>(data), size).find("secret bytes") != std::string_view::npos;
    fuzz::CheckLibrary(result, folders.library, [&](const std::string& bytes) {
        return !inputHoldsSecret && bytes.find("secret bytes") != std::string::npos;
    });
    return 0;
}
