// Input an attacker or a careless caller could give: texture files that lie about their
// size, handles kept for a very long time.
#include "LfApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

const LfApi& lf() { return Lf(); }

// ---- Handles: a stale handle stays refused however often its slot is used again ------------

struct HandleKind {
    const char* name;
    std::function<LfHandle()> create;
    std::function<int32_t(LfHandle)> destroy;
};
void PrintTo(const HandleKind& kind, std::ostream* os) { *os << kind.name; }

std::vector<HandleKind> HandleKinds()
{
    static const std::string sceneFile = [] {
        std::string path = TempFolder() + "/scene.txt";
        std::ofstream(path) << "lfscene 1\n";
        return path;
    }();
    return {
        {"proxy", [] { return lf().CreateLocalSceneProxy(); }, [](LfHandle h) { return lf().DestroyLocalSceneProxy(h); }},
        {"list", [] { return lf().CreateArgList(); }, [](LfHandle h) { return lf().DestroyArgList(h); }},
        {"transform", [] { return lf().CreateTransform(); }, [](LfHandle h) { return lf().DestroyTransform(h); }},
        {"ntransform", [] { return lf().CreateNTransform(); }, [](LfHandle h) { return lf().DestroyNTransform(h); }},
        {"vector3array", [] { return lf().CreateLfVector3Array(); },
         [](LfHandle h) { return lf().DestroyLfVector3Array(h); }},
        {"vector2array", [] { return lf().CreateLfVector2Array(); },
         [](LfHandle h) { return lf().DestroyLfVector2Array(h); }},
        {"intarray", [] { return lf().CreateLfIntArray(); }, [](LfHandle h) { return lf().DestroyLfIntArray(h); }},
        {"stream", [] { return lf().CreateFileIOAStream(sceneFile.c_str(), "r"); },
         [](LfHandle h) { return lf().DestroyFileIOAStream(h); }},
    };
}

class StaleHandles : public testing::TestWithParam<HandleKind> {};

TEST_P(StaleHandles, NeverComeBackHoweverOftenASlotIsReused)
{
    // The table hands the slot just freed out again first, so this cycles one slot through
    // more generations than a handle has room for.
    const HandleKind& kind = GetParam();
    LfHandle first = kind.create();
    ASSERT_NE(first, 0u);
    ASSERT_EQ(kind.destroy(first), 1);
    int repeats = 0;
    for (int i = 0; i < 4500; ++i) {
        LfHandle h = kind.create();
        ASSERT_NE(h, 0u) << "after " << i << " reuses";
        if (h == first)
            ++repeats;
        ASSERT_EQ(kind.destroy(h), 1);
    }
    EXPECT_EQ(repeats, 0) << "the first handle was given out again";
    testing::internal::CaptureStderr();
    EXPECT_EQ(kind.destroy(first), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a valid"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Table, StaleHandles, testing::ValuesIn(HandleKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Texture files: their header is checked before anything is decoded -----------------------

// A TGA file: the 18-byte header, then body. type 2: true color, 10: the same as RLE
// packets, 1: colour-mapped (with a map of mapEntries entries of mapBits bits).
std::string Tga(int type, int width, int height, int bits, const std::string& body, int mapEntries = 0,
                int mapBits = 0)
{
    std::string h(18, '\0');
    h[1] = static_cast<char>(mapEntries > 0 ? 1 : 0);
    h[2] = static_cast<char>(type);
    h[5] = static_cast<char>(mapEntries & 0xFF);
    h[6] = static_cast<char>(mapEntries >> 8);
    h[7] = static_cast<char>(mapBits);
    h[12] = static_cast<char>(width & 0xFF);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xFF);
    h[15] = static_cast<char>(height >> 8);
    h[16] = static_cast<char>(bits);
    h[17] = 0x20;
    return h + body;
}

// RLE packets repeating one grey pixel: count packets of 128 pixels each.
std::string RepeatPackets(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i)
        body += std::string{'\xFF', '\x40', '\x40', '\x40'};
    return body;
}

// A PNG of width x height made by ImageMagick, then cut to its first keep bytes (all: -1).
std::string Png(int width, int height, long keep = -1)
{
    std::string path = TempFolder() + "/made.png";
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    EXPECT_EQ(std::system(("convert -size " + size + " plasma:red-blue -depth 8 'PNG24:" + path + "'").c_str()), 0);
    std::string bytes = ReadFileBytes(path);
    return keep < 0 ? bytes : bytes.substr(0, static_cast<size_t>(keep));
}

// A PNG signature and header chunk claiming width x height, and nothing more.
std::string PngHeader(uint32_t width, uint32_t height)
{
    std::string png = Png(4, 4, 33); // signature (8) and IHDR (25) with its CRC
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png; // the CRC no longer matches, which the decoder does not check
}

struct TextureFile {
    const char* name;
    std::function<std::string()> bytes;
    int megabytes;       // the scene's texture memory; 0: the default
    const char* message; // a part of the refusal; nullptr: accepted
};
void PrintTo(const TextureFile& file, std::ostream* os) { *os << file.name; }

std::vector<TextureFile> TextureFileCases()
{
    const std::string grey64(64 * 64 * 3, '\x40');
    return {
        // Complete files of every layout are taken.
        {"tga", [=] { return Tga(2, 64, 64, 24, grey64); }, 1, nullptr},
        {"tga_with_trailing_bytes", [=] { return Tga(2, 64, 64, 24, grey64 + std::string(26, 'x')); }, 1, nullptr},
        {"tga_rle", [] { return Tga(10, 64, 64, 24, RepeatPackets(32)); }, 1, nullptr},
        {"tga_colour_mapped", [] { return Tga(1, 64, 64, 8, std::string(2 * 3, '\x80') + std::string(64 * 64, '\x01'), 2, 24); },
         1, nullptr},
        {"png", [] { return Png(64, 64); }, 1, nullptr},
        // Huge images claimed by a few bytes: refused before decoding.
        {"tga_header_of_16384_squared", [] { return Tga(2, 16384, 16384, 24, ""); }, 1,
         "(16384x16384) does not fit in the texture memory of this scene (1 MB)"},
        {"tga_header_of_16384_squared_ample_memory", [] { return Tga(2, 16384, 16384, 24, ""); }, 65536,
         "is truncated: its header announces 16384x16384 pixels"},
        {"tga_rle_of_100_bytes", [] { return Tga(10, 16384, 16384, 24, RepeatPackets(20) + "\x01\x02"); }, 0,
         "(16384x16384) does not fit in the texture memory of this scene (256 MB)"},
        {"tga_rle_of_100_bytes_ample_memory", [] { return Tga(10, 16384, 16384, 24, RepeatPackets(20) + "\x01\x02"); },
         65536, "is truncated: its header announces 16384x16384 pixels"},
        {"png_header_of_16384_squared", [] { return PngHeader(16384, 16384); }, 1,
         "(16384x16384) does not fit in the texture memory of this scene (1 MB)"},
        {"png_header_beyond_the_side_limit", [] { return PngHeader(20000, 16); }, 0, "is 20000x16; sides of 1 to 16384"},
        // Headers without all of their data: refused, never made of whatever memory held.
        {"tga_header_only", [] { return Tga(2, 64, 64, 24, ""); }, 1, "is truncated: its header announces 64x64 pixels"},
        {"tga_half_of_its_pixels", [=] { return Tga(2, 64, 64, 24, grey64.substr(0, grey64.size() / 2)); }, 1,
         "is truncated"},
        {"tga_one_byte_short", [=] { return Tga(2, 64, 64, 24, grey64.substr(1)); }, 1, "is truncated"},
        {"tga_rle_half_of_its_packets", [] { return Tga(10, 64, 64, 24, RepeatPackets(16)); }, 1, "is truncated"},
        {"tga_rle_raw_packet_cut", [] { return Tga(10, 1, 2, 24, std::string("\x01\x10\x20\x30\x40", 5)); }, 1,
         "is truncated"},
        {"tga_colour_map_cut", [] { return Tga(1, 64, 64, 8, std::string(3, '\x80'), 200, 24); }, 1, "is truncated"},
        {"png_header_only", [] { return Png(64, 64, 33); }, 1, "cannot read the image"},
        {"png_half_of_its_data", [] {
             std::string png = Png(64, 64);
             return png.substr(0, png.size() / 2);
         }, 1, "cannot read the image"},
        {"empty_file", [] { return std::string(); }, 1, "cannot read the image"},
    };
}

class TextureFiles : public testing::TestWithParam<TextureFile> {};

TEST_P(TextureFiles, AreTakenWholeOrRefusedNamingTheFile)
{
    const TextureFile& c = GetParam();
    std::string path = TempFolder() + "/" + c.name + (std::string(c.name).rfind("png", 0) == 0 ? ".png" : ".tga");
    std::ofstream(path, std::ios::binary) << c.bytes();
    LfHandle proxy = c.megabytes ? lf().CreateLocalSceneProxyTextureMemory(c.megabytes) : lf().CreateLocalSceneProxy();
    ASSERT_NE(proxy, 0u);
    testing::internal::CaptureStderr();
    LfIdent texture = NewWith(lf().LSP_NewTexture, proxy, "image", {"file", path.c_str()});
    std::string err = testing::internal::GetCapturedStderr();
    lf().DestroyLocalSceneProxy(proxy);
    if (!c.message) {
        EXPECT_NE(texture, 0u) << err;
        return;
    }
    EXPECT_EQ(texture, 0u);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("\"" + path + "\""), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Table, TextureFiles, testing::ValuesIn(TextureFileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureFilesOfOtherKinds, AFolderOrAPipeIsRefusedWithoutWaiting)
{
    std::string folder = TempFolder();
    std::string pipe = folder + "/pipe.tga";
    ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
    LfHandle proxy = lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    EXPECT_EQ(NewWith(lf().LSP_NewTexture, proxy, "image", {"file", folder.c_str()}), 0u);
    EXPECT_EQ(NewWith(lf().LSP_NewTexture, proxy, "image", {"file", pipe.c_str()}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    lf().DestroyLocalSceneProxy(proxy);
    EXPECT_NE(err.find("it is a folder"), std::string::npos) << err;
    EXPECT_NE(err.find("it is not a regular file"), std::string::npos) << err;
}

} // namespace
