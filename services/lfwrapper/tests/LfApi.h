#pragma once
// The renderer service as the tests reach it: loaded from the built file, every entry looked
// up by name, as the program does.
#include "LfWrapperEntries.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Every entry of the service, resolved by name.
using LfApi = lfwrapper::Entries;

// The loaded service; the first call loads it. When it cannot be loaded or lacks an entry,
// the call raises service_loader::LoadError naming the reason, which fails the test.
const LfApi& Lf();

// A value of an argument list as the tests write it: a name or text, an integer, a
// number, or a vector.
struct V3 {
    double x, y, z;
};
using Arg = std::variant<const char*, int32_t, double, V3>;

// Makes an argument list holding the values in order; the caller destroys it.
LfHandle MakeList(const std::vector<Arg>& values);
// Calls a New entry with a temporary list made from values.
LfIdent NewWith(LfIdent (*entry)(LfHandle, const char*, LfHandle), LfHandle proxy, const char* type,
                const std::vector<Arg>& values);

// The preview scene (lfwrapper::BuildPreviewScene) with a material of the given type and
// arguments, rendered at size into file.
struct PreviewScene {
    std::string materialType = "plastic";
    std::vector<Arg> materialArgs = {"color", V3{1, 1, 1}};
    std::string file;
    int width = 200, height = 200;
};
// Builds and renders; returns LSP_Render's result (the proxy is destroyed either way).
int32_t RenderPreview(const PreviewScene& scene);

// An image read back by ImageMagick: 8-bit RGB rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    double Luma(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
};
// Converts the file with ImageMagick's convert and reads the result; a test failure and an
// empty picture when that fails.
Picture ReadPicture(const std::string& path);

// A case's name as a test's name: every character but letters and digits becomes "_".
std::string TestName(const std::string& name);

// A fresh folder for a test's files.
std::string TempFolder();
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> FolderEntries(const std::string& folder);
