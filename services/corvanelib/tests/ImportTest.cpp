// The glTF importer: what it writes for each material, the names it picks, the sources it
// refuses without leaving anything behind, and a base color on its way to the renderer. The
// preview is stubbed here; the renderer's own tests cover the picture.
#include "FileNames.h"
#include "LibraryImport.h"
#include "DisplayColor.h"
#include "LfWrapperEntries.h"
#include "Service.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// The renderer service, loaded into the process beside the material service, which finds it
// there when it makes a material of a scene; a failure raises service_loader::LoadError,
// which fails the test that asked.
const lfwrapper::Entries& Renderer()
{
    // A static local, so the renderer is loaded on the first call only. It then stays loaded for
    // the rest of the process, shared by every test that asks.
    static const lfwrapper::Entries renderer = service_loader::Load<lfwrapper::Entries>(LFWRAPPER_PATH);
    return renderer;
}

// Reads the whole file as bytes. A file that cannot be opened reads as empty, so comparisons
// against it fail rather than throw.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An image file made by ImageMagick, as bytes.
std::string MadeImage(const TempFolder& scratch, const std::string& drawing, const std::string& name)
{
    // Runs convert with the drawing's arguments and the path in single quotes, and expects status
    // 0. It returns what was written, which is empty if nothing was.
    std::string path = scratch.File(name);
    EXPECT_EQ(std::system(("convert " + drawing + " '" + path + "'").c_str()), 0);
    return ReadAll(path);
}

// Base64 with the standard alphabet and = padding. Each full group of three bytes makes a 24-bit
// value that gives four digits, 6 bits at a time from bit 18 down. A last single byte gives two
// digits and "==", and a last pair three digits and "=". For "M" (77), v is 77 << 16, v >> 18 is
// 19 and (v >> 12) & 63 is 16, so the text is "TQ==".
std::string Base64(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6)
            out += digits[v >> k & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += std::string{digits[v >> 18 & 63], digits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += std::string{digits[v >> 18 & 63], digits[v >> 12 & 63], digits[v >> 6 & 63], '='};
    }
    return out;
}

// The four bytes of v, lowest first: 12 gives 0x0C followed by three zero bytes.
std::string Le32(uint32_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// A GLB file: the JSON chunk (padded with blanks) and the binary chunk (padded with zeros).
std::string Glb(std::string json, std::string bin)
{
    // Each chunk's length is rounded up to a multiple of 4. A 45-byte JSON is padded to 48 with
    // blanks, and the binary data is padded with zero bytes.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    bin.resize((bin.size() + 3) / 4 * 4, '\0');
    // Each chunk is its length, its four-byte type and its data. The binary chunk is written even
    // when it is empty, as a chunk of length 0.
    std::string body = Le32(uint32_t(json.size())) + "JSON" + json + Le32(uint32_t(bin.size())) + std::string("BIN\0", 4) + bin;
    // The header holds the magic, version 2 and the whole file's length, which is the 12 header
    // bytes plus the chunks.
    return "glTF" + Le32(2) + Le32(uint32_t(12 + body.size())) + body;
}

// Each test gets fresh source and library folders. Import runs the importer with the preview
// replaced by a stub, and keeps its printed progress and its result.
class ImportTest : public ::testing::Test {
protected:
    TempFolder scratch;              // sources
    TempFolder library;              // the folder imported into
    // Filled in the order in which the importer asks for previews.
    std::vector<fs::path> previewed; // what the stub was asked to render
    // Grows over every Import of a test until the test clears it.
    std::string progress;

    corvane_import::Result last; // of the latest import

    // Imports the sources; true when every material of them is in the library, otherwise
    // false and the messages, one a line.
    bool Import(const std::vector<fs::path>& sources, std::string& error, bool replace = false)
    {
        corvane_import::Options options;
        options.replace = replace;
        // The stub records the file name. It refuses with a reason when a line of the material
        // names a textures/ path that is not yet beside it, so a preview asked for before its maps
        // are in place is refused. Otherwise it writes a small text file as the picture.
        options.previewers = {[&](const fs::path& material, const fs::path& png, std::string& why) {
            previewed.push_back(material.filename());
            // The renderer finds every map beside the material it renders.
            std::ifstream text(material);
            // at + 2 skips ": ", so the substring is the relative path beginning with textures/.
            // The comma expression sets why and returns false.
            for (std::string line; std::getline(text, line);)
                if (auto at = line.find(": textures/"); at != std::string::npos &&
                                                          !fs::exists(material.parent_path() / line.substr(at + 2)))
                    return why = "no " + line.substr(at + 2), false;
            std::ofstream(png) << "picture of " << material.filename().string();
            return true;
        }};
        char* text = nullptr;
        size_t size = 0;
        // An in-memory stream given as both of PrintedProgress's streams, so every printed line
        // lands in one text, in the order printed. text and size are valid after fclose, and the
        // buffer is released with free.
        FILE* out = open_memstream(&text, &size);
        last = corvane_import::ImportIntoLibrary(sources, library.Path(), options,
                                                 corvane_import::PrintedProgress(out, out));
        std::fclose(out);
        progress += std::string(text, size);
        std::free(text);
        // Holds the messages of this import only, one a line, while progress keeps growing.
        error.clear();
        for (const std::string& message : last.errors)
            error += message + "\n";
        return last.Complete();
    }
    // One source, passed as a list of one.
    bool Import(const fs::path& source, std::string& error, bool replace = false)
    {
        return Import(std::vector<fs::path>{source}, error, replace);
    }

    // Lists every file and folder under the library, relative to it. They are sorted byte by byte
    // so the order does not depend on the directory: capitals sort before small letters, and a
    // folder comes just before its contents.
    std::vector<std::string> LibraryFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(library.Path()))
            names.push_back(fs::relative(entry.path(), library.Path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ImportTest, WritesEveryMappedFieldOfEachMaterial)
{
    // The base image is embedded as a data URI, and its bytes are kept to compare with the
    // extracted file. mr.png lies beside the source and is referenced by name.
    std::string png = MadeImage(scratch, "-size 4x4 xc:orange", "base.png");
    MadeImage(scratch, "-size 4x4 xc:'rgb(0,128,255)'", "mr.png");
    // Textures 1 and 2 are the same image; texture 2 has a sampler whose wrapping the import
    // cannot carry over. Texture 1 serves the first material's metal-rough, normal and occlusion
    // maps, and texture 0 its base and emission maps. The second material, which has no name, uses
    // texture 2 on the second set of coordinates.
    std::string gltf = R"({
      "asset": {"version": "2.0"},
      "extensionsUsed": ["KHR_texture_transform", "KHR_materials_iridescence"],
      "images": [{"uri": "data:image/png;base64,)" + Base64(png) + R"("}, {"uri": "mr.png", "name": "Metal Rough"}],
      "samplers": [{"wrapS": 33071}],
      "textures": [{"source": 0}, {"source": 1}, {"source": 1, "sampler": 0}],
      "materials": [
        {"name": "Brushed Gold!",
         "pbrMetallicRoughness": {"baseColorFactor": [1.0, 0.5, 0.0, 0.5], "metallicFactor": 0.9, "roughnessFactor": 0.25,
           "baseColorTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [0.5, 0.25], "rotation": 0.5, "scale": [2, 3]}}},
           "metallicRoughnessTexture": {"index": 1}},
         "normalTexture": {"index": 1, "scale": 0.5},
         "emissiveFactor": [0.5, 0.25, 0], "emissiveTexture": {"index": 0},
         "occlusionTexture": {"index": 1},
         "alphaMode": "MASK", "alphaCutoff": 0.3, "doubleSided": true,
         "extensions": {"KHR_materials_iridescence": {"iridescenceFactor": 1}}},
        {"pbrMetallicRoughness": {"baseColorTexture": {"index": 2, "texCoord": 1}}, "alphaMode": "BLEND"}
      ]})";
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("set.gltf", gltf), error)) << error;

    // Five map references need two texture files, one for each image, named after the first
    // material that uses the image and its map. The unnamed material takes the source's stem and
    // its index, set 1. No occlusion map is written.
    EXPECT_THAT(LibraryFiles(), ElementsAre("Brushed Gold!.cvmat", "previews", "previews/Brushed Gold!.png",
                                            "previews/set 1.png", "set 1.cvmat", "textures",
                                            "textures/Brushed Gold!-base.png", "textures/Brushed Gold!-metal-rough.png"));
    EXPECT_EQ(ReadAll(library.File("textures/Brushed Gold!-base.png")), png);     // extracted
    EXPECT_EQ(ReadAll(library.File("textures/Brushed Gold!-metal-rough.png")), ReadAll(scratch.File("mr.png"))); // copied
    // The color's 0.5 green is written as the display value 0.735357, and the alpha of 0.5 as the
    // opacity. The base map's transform is the shared map-offset, map-rotation and map-scale. Each
    // other map has the identity, which differs from it, so each gets its own offset and scale
    // lines. A map whose rotation is zero has no rotation line.
    EXPECT_EQ(ReadAll(library.File("Brushed Gold!.cvmat")), R"(# Imported from glTF.
# Source: "set.gltf", material "Brushed Gold!"
corvane-material 1
name: Brushed Gold!
preview: previews/Brushed Gold!.png
rough-color: glowing orange
rough-map: base, metal rough, normal, emission maps

parameter Color
  type: @vc3
  value: 1 0.735357 0
  range: 0 1
  description: Base color (red, green, blue as shown on screen, 0 to 1)

parameter Metallic
  type: @flt
  value: 0.9
  range: 0 1
  description: 0 for a dielectric, 1 for a metal

parameter Roughness
  type: @flt
  value: 0.25
  range: 0 1
  description: 0 for a mirror, 1 for a fully rough surface

render metallic-roughness
  color: =Color
  metallic: =Metallic
  roughness: =Roughness
  opacity: 0.5
  base-map: textures/Brushed Gold!-base.png
  metal-rough-map: textures/Brushed Gold!-metal-rough.png
  normal-map: textures/Brushed Gold!-metal-rough.png
  emission-map: textures/Brushed Gold!-base.png
  normal-scale: 0.5
  emission: 0.5 0.25 0
  alpha-mode: mask
  alpha-cutoff: 0.3
  double-sided: 1
  map-offset: 0.5 0.25 0
  map-rotation: 0.5
  map-scale: 2 3 1
  metal-rough-map-offset: 0 0 0
  metal-rough-map-scale: 1 1 1
  normal-map-offset: 0 0 0
  normal-map-scale: 1 1 1
  emission-map-offset: 0 0 0
  emission-map-scale: 1 1 1
)");
    // The unnamed material: the source's name and its index, glTF's defaults.
    std::string second = ReadAll(library.File("set 1.cvmat"));
    // The material is named from the source's stem and its index. It gets glTF's default white and
    // a base map that reuses the file of the same image.
    EXPECT_THAT(second, HasSubstr("# Source: \"set.gltf\", material 1\n"));
    EXPECT_THAT(second, HasSubstr("name: set 1\n"));
    EXPECT_THAT(second, HasSubstr("value: 1 1 1\n"));
    EXPECT_THAT(second, HasSubstr("  base-map: textures/Brushed Gold!-metal-rough.png\n  alpha-mode: blend\n"));

    // Previews come in the order of the materials in the source.
    EXPECT_THAT(previewed, ElementsAre("Brushed Gold!.cvmat", "set 1.cvmat"));
    // Each line names where the files end up, never the hidden folder they are made in.
    EXPECT_THAT(progress, HasSubstr("set.gltf: material 1 of 2, \"Brushed Gold!\" as " + library.File("Brushed Gold!.cvmat") +
                                    "\n"));
    // The closing line counts the materials and names the library folder.
    EXPECT_THAT(progress, HasSubstr("set.gltf: 2 materials imported into \"" + library.Path().string() + "\"\n"));
    EXPECT_THAT(progress, Not(HasSubstr(".corvane-import")));
    // The occlusion map and the unhandled extension are named on one line.
    EXPECT_THAT(progress, HasSubstr("not carried over: the occlusion map (the renderer computes its own shadowing); "
                                    "the extension KHR_materials_iridescence\n"));
    // The second coordinate set and the wrapping are named for the map they belong to.
    EXPECT_THAT(progress, HasSubstr("not carried over: the base color map uses texture coordinates 1; the first set "
                                    "is used; the base color map's clamped or mirrored wrapping (maps repeat)\n"));

    // The material service takes the file, and its color reaches the renderer as glTF gave it.
    Service& s = Service::Get();
    // The written file opens in the material service and names metallic-roughness as its operator.
    // GetLibraryOperator returns 0 here, with the name in text.
    CvnLibrary opened = s.OpenLibrary(library.File("Brushed Gold!.cvmat").c_str());
    ASSERT_NE(opened, 0u);
    char text[64];
    EXPECT_EQ(s.GetLibraryOperator(opened, text, sizeof text), 0);
    EXPECT_STREQ(text, "metallic-roughness");
    s.CloseLibrary(opened);
}

// Each map keeps its own texture transform: the first map's is the one they share, a map
// whose own differs (the identity included) gets it beside; numbers the renderer cannot
// take are brought within a million, and those that are not numbers are the identity's.
TEST_F(ImportTest, EachMapKeepsItsOwnTextureTransform)
{
    std::string png = MadeImage(scratch, "-size 4x4 xc:orange", "base.png");
    // The base map has no transform, and the normal map has its own scale and rotation. The
    // emission map has offsets of 1e300 and -1e300 and a rotation that is a string.
    std::string gltf = R"({
      "asset": {"version": "2.0"},
      "images": [{"uri": "base.png"}],
      "textures": [{"source": 0}],
      "materials": [
        {"name": "tiles",
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
         "normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"scale": [4, 4], "rotation": 1.5}}},
         "emissiveTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [1e300, -1e300], "rotation": "x"}}},
         "emissiveFactor": [1, 1, 1]}
      ]})";
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("tiles.gltf", gltf), error)) << error;
    std::string text = ReadAll(library.File("tiles.cvmat"));
    // The normal map's missing offset is the identity's 0 0 0, and its two-number scale gains 1 as
    // a third. The emission map's offsets are brought to plus and minus a million, written 1e+06.
    // Its rotation is not a number, so it becomes zero and has no line.
    EXPECT_THAT(text, HasSubstr("  normal-map-offset: 0 0 0\n  normal-map-rotation: 1.5\n  normal-map-scale: 4 4 1\n"
                                "  emission-map-offset: 1e+06 -1e+06 0\n  emission-map-scale: 1 1 1\n"));
    // The shared transform is the base map's, which is the identity, so no lines are written for
    // it.
    EXPECT_THAT(text, Not(HasSubstr("  map-offset"))); // the base map's: none
    EXPECT_THAT(text, Not(HasSubstr("base-map-")));
    // Bringing numbers into range is not reported as something lost.
    EXPECT_THAT(progress, Not(HasSubstr("transform")));
}

// The short color text says what a preview shows: an emitter's glow, the tint seen through
// a glass, a map's colors (both sides of a checker) times the factor.
TEST_F(ImportTest, TheRoughColorSaysWhatAPersonSees)
{
    // White with two black 4 by 4 squares, so half of its pixels are black and half are white.
    MadeImage(scratch, "-size 8x8 xc:white -fill black -draw 'rectangle 0,0 3,3' -draw 'rectangle 4,4 7,7'", "checker.png");
    MadeImage(scratch, "-size 4x4 xc:'rgb(30,90,200)'", "blue.png");
    // The materials are chosen so that the words come from different sources: a glow, a glass's
    // tint, a map's colors, and the factor alone.
    std::string gltf = R"({
      "asset": {"version": "2.0"},
      "images": [{"uri": "checker.png"}, {"uri": "blue.png"}],
      "textures": [{"source": 0}, {"source": 1}],
      "materials": [
        {"name": "lamp", "pbrMetallicRoughness": {"baseColorFactor": [0.05, 0.05, 0.05, 1]}, "emissiveFactor": [1, 1, 1]},
        {"name": "ember", "emissiveFactor": [0.2, 0.1, 0], "extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": 5}}},
        {"name": "dim", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.05, 0.05, 1]}, "emissiveFactor": [1, 0, 0],
         "emissiveTexture": {"index": 1}, "extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": 1e300}}},
        {"name": "bottle", "pbrMetallicRoughness": {"metallicFactor": 0}, "extensions": {"KHR_materials_transmission": {"transmissionFactor": 1},
           "KHR_materials_volume": {"thicknessFactor": 1, "attenuationDistance": 1, "attenuationColor": [0.1, 0.6, 0.2]}}},
        {"name": "window", "pbrMetallicRoughness": {"metallicFactor": 0}, "extensions": {"KHR_materials_transmission": {"transmissionFactor": 1}}},
        {"name": "checker", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}},
        {"name": "metal glass", "extensions": {"KHR_materials_transmission": {"transmissionFactor": 1}}},
        {"name": "tinted", "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}, "metallicFactor": 0}},
        {"name": "red", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.05, 0.05, 1], "metallicFactor": 0}}
      ]})";
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("looks.gltf", gltf), error)) << error;
    // lamp's dark base is outweighed by its white glow. ember's emission times its strength of 5
    // is 1, 0.5, 0, which reads as orange. dim's factor keeps only red, whatever its map and
    // strength. checker and metal glass leave metallic at glTF's default of 1, so they read as
    // metal even with transmission. bottle's attenuation color tints its glass, while window, with
    // no volume, is clear.
    struct Case {
        const char* file;
        const char* words;
    } cases[] = {
        {"lamp.cvmat", "glowing white"}, {"ember.cvmat", "glowing orange"}, {"dim.cvmat", "glowing red"},
        {"bottle.cvmat", "green glass"}, {"window.cvmat", "clear glass"}, {"checker.cvmat", "black and white metal"},
        {"metal glass.cvmat", "white metal"},
        {"tinted.cvmat", "blue"},        {"red.cvmat", "red"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(ReadAll(library.File(c.file)), HasSubstr(std::string("\nrough-color: ") + c.words + "\n")) << c.file;
}

// Glass (transmission, its index of refraction and its volume), the specular reflection, the
// sheen and the clear coat reach the render block (and the renderer, which renders the
// previews); numbers glTF allows but the renderer does not take are brought into its ranges,
// and what a material lacks or cannot use is not written.
TEST_F(ImportTest, GlassSpecularSheenAndCoatAreCarriedOverWithTheirNumbersChecked)
{
    // green glass has a full set of values. large has numbers beyond what the renderer takes. thin
    // has an ior of 0, a sheen without a color, and a volume without transmission.
    std::string gltf = R"({
      "asset": {"version": "2.0"},
      "materials": [
        {"name": "green glass", "pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0},
         "extensions": {"KHR_materials_transmission": {"transmissionFactor": 1, "transmissionTexture": {"index": 0}},
                        "KHR_materials_ior": {"ior": 1.45},
                        "KHR_materials_volume": {"thicknessFactor": 0.5, "attenuationDistance": 0.8,
                                                 "attenuationColor": [0.1, 0.6, 0.2], "thicknessTexture": {"index": 0}}}},
        {"name": "large",
         "extensions": {"KHR_materials_specular": {"specularFactor": 0, "specularColorFactor": [1e300, 0.5, 1],
                                                   "specularTexture": {"index": 0}},
                        "KHR_materials_clearcoat": {"clearcoatFactor": 1, "clearcoatRoughnessFactor": 0,
                                                    "clearcoatNormalTexture": {"index": 0}},
                        "KHR_materials_sheen": {"sheenColorFactor": [1, 0, 0.5], "sheenRoughnessFactor": 1,
                                                "sheenRoughnessTexture": {"index": 0}},
                        "KHR_materials_transmission": {"transmissionFactor": 1},
                        "KHR_materials_ior": {"ior": 1e300},
                        "KHR_materials_volume": {"thicknessFactor": 0, "attenuationDistance": 1e300}}},
        {"name": "thin", "extensions": {"KHR_materials_ior": {"ior": 0},
                                        "KHR_materials_sheen": {"sheenRoughnessFactor": 0.5},
                                        "KHR_materials_volume": {"thicknessFactor": 2,
                                                                 "attenuationColor": [0.5, 0.5, 0.5]}}}
      ]})";
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("glass.gltf", gltf), error)) << error;
    // The expected render-block lines: large's ior of 1e300 becomes 10 and its specular color's
    // 1e300 becomes 100, and its volume, with thickness 0, writes nothing. thin's ior of 0 is
    // written as 1.5; its sheen has no color and its volume has no transmission, so neither writes
    // a line.
    struct Case {
        const char* file;
        const char* lines; // the render block's lines after roughness
    } cases[] = {
        {"green glass.cvmat", "  transmission: 1\n  ior: 1.45\n  thickness: 0.5\n  attenuation-color: 0.1 0.6 0.2\n"
                              "  attenuation-distance: 0.8\n"},
        {"large.cvmat", "  transmission: 1\n  ior: 10\n  specular: 0\n  specular-color: 100 0.5 1\n  sheen-color: 1 0 0.5\n"
                        "  sheen-roughness: 1\n  clearcoat: 1\n  clearcoat-roughness: 0\n"},
        {"thin.cvmat", "  ior: 1.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string text = ReadAll(library.File(c.file));
        // The prefix "  roughness: =Roughness" with its line end is 24 characters, so the
        // substring is exactly what follows it up to the file's end.
        auto at = text.find("  roughness: =Roughness\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.substr(at + 24), c.lines);
    }
    EXPECT_THAT(previewed, ElementsAre("green glass.cvmat", "large.cvmat", "thin.cvmat"));
    // Maps with no counterpart in the renderer are named, together with what is kept instead. The
    // extensions themselves are handled, so none is listed.
    EXPECT_THAT(progress, HasSubstr("not carried over: the transmission map (its factor is kept); the thickness map "
                                    "(the surface's own depth is traced)\n"));
    EXPECT_THAT(progress, HasSubstr("not carried over: the specular map (its factor is kept)\n"));
    EXPECT_THAT(progress, Not(HasSubstr("the extension KHR_materials")));
}

// The sheen's maps and the clear coat's normal map, references inside their extensions,
// become the renderer's maps with their own texture transforms (and the coat's normal scale);
// what is lost on the way is named as for glTF's own maps.
TEST_F(ImportTest, TheSheenAndCoatMapsAreCarriedOverWithTheirTransforms)
{
    MadeImage(scratch, "-size 4x4 xc:'rgb(200,60,80)'", "cloth.png");
    MadeImage(scratch, "-size 4x4 xc:'rgba(255,255,255,0.5)'", "fibres.png");
    // velvet's sheen color map has its own transform, its sheen roughness map uses the second
    // coordinate set, and its coat normal map has a scale of 0.5 and a transform. bare refers to
    // texture 7.5.
    std::string gltf = R"({
      "asset": {"version": "2.0"},
      "images": [{"uri": "cloth.png"}, {"uri": "fibres.png"}],
      "textures": [{"source": 0}, {"source": 1}],
      "materials": [
        {"name": "velvet", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0},
         "extensions": {"KHR_materials_sheen": {
           "sheenColorFactor": [0.9, 0.8, 0.8], "sheenRoughnessFactor": 0.6,
           "sheenColorTexture": {"index": 1, "extensions": {"KHR_texture_transform": {"offset": [0.5, 0], "scale": [2, 2]}}},
           "sheenRoughnessTexture": {"index": 1, "texCoord": 1}},
           "KHR_materials_clearcoat": {"clearcoatFactor": 1, "clearcoatNormalTexture": {
             "index": 0, "scale": 0.5, "extensions": {"KHR_texture_transform": {"scale": [4, 4]}}}}}},
        {"name": "bare", "extensions": {"KHR_materials_sheen": {"sheenColorFactor": [1, 1, 1],
                                                                "sheenColorTexture": {"index": 7.5}}}}
      ]})";
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("cloth.gltf", gltf), error)) << error;
    std::string text = ReadAll(library.File("velvet.cvmat"));
    // rough-map lists the maps in the order they are written.
    EXPECT_THAT(text, HasSubstr("\nrough-map: base, sheen color, sheen roughness, clear coat normal maps\n"));
    EXPECT_THAT(text, HasSubstr("\n  clearcoat-normal-map: textures/"));
    // clearcoat-roughness is written as 0 even though velvet does not give it.
    EXPECT_THAT(text, HasSubstr("\n  clearcoat: 1\n  clearcoat-roughness: 0\n  clearcoat-normal-scale: 0.5\n"));
    EXPECT_THAT(text, HasSubstr("\n  clearcoat-normal-map-offset: 0 0 0\n  clearcoat-normal-map-scale: 4 4 1\n"));
    // The coat normal map is carried over, so it is not among the losses.
    EXPECT_THAT(progress, Not(HasSubstr("clear coat normal map")));
    EXPECT_THAT(text, HasSubstr("\n  sheen-color-map: textures/"));
    EXPECT_THAT(text, HasSubstr("\n  sheen-roughness-map: textures/"));
    EXPECT_THAT(text, HasSubstr("\n  sheen-color: 0.9 0.8 0.8\n  sheen-roughness: 0.6\n"));
    EXPECT_THAT(text, HasSubstr("\n  sheen-color-map-offset: 0.5 0 0\n  sheen-color-map-scale: 2 2 1\n"));
    // The sheen roughness map has no transform of its own, and the shared one, the base map's, is
    // the identity too, so it gets no lines.
    EXPECT_THAT(text, Not(HasSubstr("sheen-roughness-map-offset")));
    EXPECT_THAT(progress, HasSubstr("not carried over: the sheen roughness map uses texture coordinates 1; the first set "
                                    "is used\n"));
    // A reference that is not a whole number reaches no texture.
    EXPECT_THAT(ReadAll(library.File("bare.cvmat")), HasSubstr("\nrough-map: none\n"));
    // bare is still imported and previewed, even though its map reaches nothing.
    EXPECT_THAT(previewed, ElementsAre("velvet.cvmat", "bare.cvmat"));
}

// The "color" vectors of the materials of a scene text, in the order they were made.
std::vector<std::vector<double>> MaterialColors(const std::string& scene)
{
    // Looks only at lines that start with "new material ". A material without a color gives an
    // empty vector, so the positions still match the order in which the materials were made.
    std::vector<std::vector<double>> colors;
    std::istringstream lines(scene);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("new material ", 0) != 0)
            continue;
        std::vector<double> color;
        // The text "color" v, quotes included, is 9 characters, so reading starts just after it.
        // The loop reads a number, then a separator, and stops at a separator other than a comma,
        // at three numbers, or when reading fails. For example, v0.5,0.25,1 gives 0.5, 0.25 and 1.
        const auto at = line.find("\"color\" v");
        if (at != std::string::npos) {
            std::istringstream in(line.substr(at + 9));
            double component = 0;
            for (char comma = ','; comma == ',' && color.size() < 3 && in >> component; in >> comma)
                color.push_back(component);
        }
        colors.push_back(color);
    }
    return colors;
}

// A glTF base color goes the whole way: the importer writes it into the material file as a
// display color, the material service reads the file and hands the material to the renderer
// as a linear color, which the renderer's scene holds within a thousandth of the glTF's. The
// values: black, the ends of the straight part of the sRGB curve and either side of it, a
// middle grey, near white and white.
TEST_F(ImportTest, ABaseColorReachesTheRendererWithinAThousandth)
{
    const double colors[][3] = {
        {0.0, 0.001, 0.0031308}, {0.003, 0.0032, 0.01}, {0.05, 0.214, 0.5}, {0.73, 0.999, 1.0},
    };
    std::string materials;
    for (const auto& c : colors) {
        // %.17g writes each double with enough digits to read back as the same value. The index
        // comes from the element's position, naming the materials C0 to C3, and a comma goes
        // before each one but the first.
        char material[160];
        std::snprintf(material, sizeof material,
                      R"(%s{"name": "C%zu", "pbrMetallicRoughness": {"baseColorFactor": [%.17g, %.17g, %.17g, 1]}})",
                      materials.empty() ? "" : ", ", static_cast<size_t>(&c - colors), c[0], c[1], c[2]);
        materials += material;
    }
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("colors.gltf", R"({"asset": {"version": "2.0"}, "materials": [)" + materials + "]}"),
                       error))
        << error;

    Service& s = Service::Get();
    const lfwrapper::Entries& lf = Renderer();
    // Each opened file hands its material to the renderer's scene proxy; a nonzero ident means one
    // was made there.
    const LfHandle proxy = lf.CreateLocalSceneProxy();
    ASSERT_NE(proxy, 0u);
    for (size_t i = 0; i < std::size(colors); ++i) {
        const std::string file = library.File("C" + std::to_string(i) + ".cvmat");
        const CvnLibrary opened = s.OpenLibrary(file.c_str());
        ASSERT_NE(opened, 0u) << file;
        EXPECT_NE(s.GetRenderIdent(opened, proxy), 0u) << file;
        s.CloseLibrary(opened);
    }
    // The scene is written out as text, and the stream and the proxy are destroyed before the file
    // is read.
    const std::string scenePath = scratch.File("scene.txt");
    const LfHandle stream = lf.CreateFileIOAStream(scenePath.c_str(), "w");
    EXPECT_EQ(lf.ASCIIServer(proxy, stream), 1);
    lf.DestroyFileIOAStream(stream);
    lf.DestroyLocalSceneProxy(proxy);

    const std::string scene = ReadAll(scenePath);
    const auto arrived = MaterialColors(scene);
    // One color per material, in the order the files were opened.
    ASSERT_EQ(arrived.size(), std::size(colors)) << scene;
    for (size_t i = 0; i < std::size(colors); ++i)
        EXPECT_THAT(arrived[i], ElementsAre(DoubleNear(colors[i][0], 1e-3), DoubleNear(colors[i][1], 1e-3),
                                            DoubleNear(colors[i][2], 1e-3)))
            << "material " << i << " in " << scene;
}

TEST_F(ImportTest, AGlbWithEmbeddedImagesGivesTheirBytes)
{
    std::string jpeg = MadeImage(scratch, "-size 8x8 xc:navy", "navy.jpg");
    // Buffer 0 has no uri, so its bytes are the GLB's binary chunk. Its byteLength is the image's
    // own size, even though Glb pads the chunk.
    std::string json = R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": )" + std::to_string(jpeg.size()) + R"(}],
      "bufferViews": [{"buffer": 0, "byteLength": )" + std::to_string(jpeg.size()) + R"(}],
      "images": [{"bufferView": 0, "mimeType": "image/jpeg"}],
      "textures": [{"source": 0}],
      "materials": [{"name": "Navy", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]})";
    std::string error;
    ASSERT_TRUE(Import(scratch.Write("navy.glb", Glb(json, jpeg)), error)) << error;
    // The image's bytes come out unchanged, with the .jpg extension taken from its type.
    EXPECT_EQ(ReadAll(library.File("textures/Navy-base.jpg")), jpeg);
    EXPECT_THAT(ReadAll(library.File("Navy.cvmat")), HasSubstr("base-map: textures/Navy-base.jpg\n"));
}

// Names that differ in case alone, or that a file of the folder has, get numbers; a file of
// the folder that another source made is never touched.
TEST_F(ImportTest, NamesAreKeptUniqueRegardlessOfCase)
{
    // Red, red and ../../Red all come down to a stem that matches red.cvmat in all but case. Each
    // takes the next free number: Red becomes Red-2, red becomes red-3 and the third becomes
    // Red-4.
    std::string gltf = R"({"asset": {"version": "2.0"}, "materials": [{"name": "Red"}, {"name": "red"}, {"name": "../../Red"}]})";
    std::string source = scratch.Write("reds.gltf", gltf);
    // A file in the folder that no import made; it keeps its text through both passes.
    library.Write("red.cvmat", "kept");
    std::string error;
    // With replace, the second pass updates the three files it made in place, leaving the same
    // list.
    for (bool replace : {false, true}) {
        ASSERT_TRUE(Import(source, error, replace)) << error;
        EXPECT_EQ(ReadAll(library.File("red.cvmat")), "kept");
        EXPECT_THAT(LibraryFiles(), ElementsAre("Red-2.cvmat", "Red-4.cvmat", "previews", "previews/Red-2.png",
                                                "previews/Red-4.png", "previews/red-3.png", "red-3.cvmat", "red.cvmat",
                                                "textures"));
    }
    EXPECT_THAT(ReadAll(library.File("red-3.cvmat")), HasSubstr("name: red\n"));
    // last holds the second pass's result, which replaced all three files.
    EXPECT_EQ(last.replaced, 3u);
}

// The same file imported again: its materials are skipped and said so, and updated in place
// with --replace; an image whose bytes are in textures/ already is not copied again, and
// textures are named after their material and map.
TEST_F(ImportTest, ImportingAgainSkipsOrUpdatesTheSameSourceMaterial)
{
    MadeImage(scratch, "-size 4x4 xc:orange", "tex.png");
    MadeImage(scratch, "-size 4x4 xc:navy", "other.png");
    // Both materials use texture 0, so Grout's normal map reuses the file named after Tile's base
    // map.
    auto write = [&](const char* color, const char* image) {
        return scratch.Write("pair.gltf", std::string(R"({"asset": {"version": "2.0"},
          "images": [{"uri": ")") + image + R"("}], "textures": [{"source": 0}],
          "materials": [{"name": "Tile", "pbrMetallicRoughness": {"baseColorFactor": [)" + color + R"(, 0, 0, 1],
                                                                    "baseColorTexture": {"index": 0}}},
                        {"name": "Grout", "normalTexture": {"index": 0}}]})");
    };
    std::string error;
    ASSERT_TRUE(Import(write("1", "tex.png"), error)) << error;
    const std::vector<std::string> files = LibraryFiles();
    EXPECT_THAT(files, ElementsAre("Grout.cvmat", "Tile.cvmat", "previews", "previews/Grout.png", "previews/Tile.png",
                                   "textures", "textures/Tile-base.png"));
    EXPECT_THAT(ReadAll(library.File("Grout.cvmat")), HasSubstr("normal-map: textures/Tile-base.png\n"));

    progress.clear();
    // The same source and names with a new color: both materials are skipped and nothing changes,
    // so Tile keeps the red of 1 0 0.
    ASSERT_TRUE(Import(write("0.5", "tex.png"), error)) << error;
    EXPECT_EQ(LibraryFiles(), files);
    EXPECT_EQ(last.skipped, 2u);
    EXPECT_THAT(ReadAll(library.File("Tile.cvmat")), HasSubstr("value: 1 0 0\n"));
    EXPECT_THAT(progress, HasSubstr("\"Tile\" skipped: it is in the library already as " + library.File("Tile.cvmat") +
                                    " (--replace updates it)\n"));

    // Updated: the new color, and the new image in place of the one only it used.
    ASSERT_TRUE(Import(write("0.5", "other.png"), error, true)) << error;
    EXPECT_EQ(LibraryFiles(), files);
    EXPECT_EQ(last.replaced, 2u);
    EXPECT_THAT(ReadAll(library.File("Tile.cvmat")), HasSubstr("value: 0.735357 0 0\n"));
    EXPECT_EQ(ReadAll(library.File("textures/Tile-base.png")), ReadAll(scratch.File("other.png")));

    // Another file of the same image uses the texture that is there.
    std::string copy = scratch.Write("copy.gltf", R"({"asset": {"version": "2.0"}, "images": [{"uri": "other.png"}],
        "textures": [{"source": 0}], "materials": [{"name": "Copy", "emissiveTexture": {"index": 0}}]})");
    // Copy's image has the same bytes as Tile-base.png, so only Copy.cvmat and its preview are
    // added.
    ASSERT_TRUE(Import(copy, error)) << error;
    EXPECT_THAT(ReadAll(library.File("Copy.cvmat")), HasSubstr("emission-map: textures/Tile-base.png\n"));
    EXPECT_EQ(LibraryFiles().size(), files.size() + 2);
}

// Paths are followed to where they really lead: a link inside the source's folder to a file
// beside it is read, one that leads out of it (itself or a folder on the way) is refused.
TEST_F(ImportTest, LinksAreFollowedOnlyInsideTheSourcesFolder)
{
    // inside.png and here/real.png lead to real.png within in/. linked.png, absolute.png and
    // everything under maps lead out of it.
    fs::create_directories(scratch.Path() / "in");
    fs::create_directories(scratch.Path() / "elsewhere");
    MadeImage(scratch, "-size 4x4 xc:orange", "in/real.png");
    MadeImage(scratch, "-size 4x4 xc:navy", "secret.png");
    MadeImage(scratch, "-size 4x4 xc:red", "elsewhere/a.png");
    fs::create_symlink("real.png", scratch.Path() / "in/inside.png");
    fs::create_symlink("../secret.png", scratch.Path() / "in/linked.png");
    fs::create_symlink(scratch.Path() / "secret.png", scratch.Path() / "in/absolute.png");
    fs::create_symlink("../elsewhere", scratch.Path() / "in/maps");
    fs::create_symlink(".", scratch.Path() / "in/here");
    const struct {
        const char* uri;
        bool read;
    } cases[] = {{"inside.png", true}, {"here/real.png", true}, {"linked.png", false}, {"absolute.png", false},
                 {"maps/a.png", false}};
    // Each case writes its own in/m.gltf and empties the library afterwards, so the next case
    // starts from nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string source = scratch.Write("in/m.gltf", std::string(R"({"asset": {"version": "2.0"}, "images": [{"uri": ")") +
                                                            c.uri + R"("}], "textures": [{"source": 0}],
            "materials": [{"name": "M", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]})");
        std::string error;
        EXPECT_EQ(Import(source, error, true), c.read) << error;
        if (c.read) {
            EXPECT_EQ(ReadAll(library.File("textures/M-base.png")), ReadAll(scratch.File("in/real.png")));
        } else {
            // A refused source must say why, and it leaves the library empty.
            EXPECT_THAT(error, HasSubstr(std::string("refers to \"") + c.uri + "\", which leads out of its folder"));
            EXPECT_THAT(LibraryFiles(), ElementsAre());
        }
        for (const auto& entry : fs::directory_iterator(library.Path()))
            fs::remove_all(entry.path());
    }
}

// A number outside the range glTF gives it refuses its material, named with the field and
// the value; the other materials are imported, and the result says that not all were. When
// none is left, nothing is made.
TEST_F(ImportTest, NumbersOutOfTheirGltfRangesRefuseTheirMaterialOnly)
{
    // Each case gives one material's JSON after its name, and the fault its message must state.
    const struct {
        const char* material; // its JSON after the name
        const char* fault;
    } cases[] = {
        {R"("emissiveFactor": [1e300, 0, 0])", "its emissiveFactor[0] is 1e+300; glTF takes 0 to 1"},
        {R"("pbrMetallicRoughness": {"baseColorFactor": [0.5, -0.1, 0, 1]})",
         "its pbrMetallicRoughness.baseColorFactor[1] is -0.1; glTF takes 0 to 1"},
        {R"("pbrMetallicRoughness": {"roughnessFactor": 2})", "its pbrMetallicRoughness.roughnessFactor is 2"},
        {R"("alphaMode": "MASK", "alphaCutoff": -1)", "its alphaCutoff is -1; glTF takes 0 or more"},
        {R"("extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": -5}})",
         "its KHR_materials_emissive_strength.emissiveStrength is -5; glTF takes 0 or more"},
        {R"("extensions": {"KHR_materials_transmission": {"transmissionFactor": "much"}})",
         "its KHR_materials_transmission.transmissionFactor is not a number"},
        {R"("extensions": {"KHR_materials_volume": {"attenuationDistance": 0}})",
         "its KHR_materials_volume.attenuationDistance is 0; glTF takes more than 0"},
        {R"("extensions": {"KHR_materials_volume": {"attenuationColor": [1, 2, 0]}})",
         "its KHR_materials_volume.attenuationColor[1] is 2"},
        {R"("extensions": {"KHR_materials_specular": {"specularColorFactor": [1, -1, 0]}})",
         "its KHR_materials_specular.specularColorFactor[1] is -1; glTF takes 0 or more"},
        {R"("extensions": {"KHR_materials_clearcoat": {"clearcoatFactor": 1e300}})",
         "its KHR_materials_clearcoat.clearcoatFactor is 1e+300"},
        {R"("extensions": {"KHR_materials_ior": {"ior": 0.5}})", "its KHR_materials_ior.ior is 0.5; glTF takes 1 or more, or 0"},
        {R"("extensions": {"KHR_materials_sheen": {"sheenRoughnessFactor": 7}})",
         "its KHR_materials_sheen.sheenRoughnessFactor is 7"},
    };
    // One good material, then bad 0 to bad 11, with one fault each.
    std::string materials = R"({"name": "fine"})";
    for (size_t i = 0; i < std::size(cases); ++i)
        materials += R"(, {"name": "bad )" + std::to_string(i) + R"(", )" + cases[i].material + "}";
    std::string error;
    // The import returns false because not every material was imported.
    EXPECT_FALSE(Import(scratch.Write("mixed.gltf", R"({"asset": {"version": "2.0"}, "materials": [)" + materials + "]}"),
                        error));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(error, HasSubstr("material \"bad " + std::to_string(i) + "\" is not imported: " + cases[i].fault))
            << cases[i].material;
    EXPECT_EQ(last.imported, 1u);
    EXPECT_EQ(last.refused, std::size(cases));
    // Only fine's files are written: the material, its preview and an empty textures folder.
    EXPECT_THAT(LibraryFiles(), ElementsAre("fine.cvmat", "previews", "previews/fine.png", "textures"));

    for (const auto& entry : fs::directory_iterator(library.Path()))
        fs::remove_all(entry.path());
    // A source whose only material is refused leaves nothing behind, not even the folders.
    EXPECT_FALSE(Import(scratch.Write("hot.gltf", R"({"asset": {"version": "2.0"}, "materials": [{"name": "hot", )" +
                                                      std::string(cases[0].material) + "}]}"),
                        error));
    EXPECT_EQ(last.imported, 0u);
    EXPECT_THAT(LibraryFiles(), ElementsAre());
}

// write makes the bad source in the given folder and returns its path; message is a fragment the
// error must contain.
struct BadSource {
    const char* name;
    std::function<std::string(const TempFolder&)> write; // gives the source's path
    const char* message;
};
// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const BadSource& bad, std::ostream* os) { *os << bad.name; }

// Material A needs no image and B uses image 0. The whole source is refused because of the image,
// even though A alone could import.
std::string WithImage(const TempFolder& scratch, const std::string& uri)
{
    return scratch.Write("bad.gltf", R"({"asset": {"version": "2.0"}, "images": [{"uri": ")" + uri + R"("}],
        "textures": [{"source": 0}],
        "materials": [{"name": "A"}, {"name": "B", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]})");
}

const BadSource kBadSources[] = {
    {"missing", [](const TempFolder& f) { return f.File("none.gltf"); }, "does not exist"},
    {"not_gltf_json", [](const TempFolder& f) { return f.Write("x.gltf", R"({"hello": "world"})"); },
     "is not a glTF 2.0 file that can be read"},
    {"not_json", [](const TempFolder& f) { return f.Write("x.gltf", "plain words"); }, "is not a glTF 2.0 file"},
    {"no_material", [](const TempFolder& f) { return f.Write("x.gltf", R"({"asset": {"version": "2.0"}})"); },
     "holds no material"},
    {"deeply_nested", [](const TempFolder& f) { return f.Write("x.gltf", std::string(100000, '[')); },
     "nests its JSON more than 256 levels deep"},
    {"truncated_glb", [](const TempFolder& f) {
         // Cutting 6 bytes removes the binary chunk's 4 data bytes and the last 2 bytes of its
         // header.
         std::string glb = Glb(R"({"asset": {"version": "2.0"}, "materials": [{}]})", "1234");
         return f.Write("x.glb", glb.substr(0, glb.size() - 6));
     }, "is truncated"},
    {"glb_chunk_past_the_end", [](const TempFolder& f) {
         std::string glb = Glb(R"({"asset": {"version": "2.0"}})", "");
         // Bytes 12 to 15 are the JSON chunk's length, which is set here to 0x7FFFFFF0, or
         // 2147483632.
         glb.replace(12, 4, Le32(0x7FFFFFF0));
         return f.Write("x.glb", glb);
     }, "is truncated: a chunk claims 2147483632 bytes"},
    {"buffer_shorter_than_its_view", [](const TempFolder& f) {
         // The view starts at byte 4 and runs for 4000 bytes in a buffer of 8.
         std::string json = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 8}],
           "bufferViews": [{"buffer": 0, "byteOffset": 4, "byteLength": 4000}],
           "images": [{"bufferView": 0, "mimeType": "image/png"}], "textures": [{"source": 0}],
           "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]})";
         return f.Write("x.glb", Glb(json, "12345678"));
     }, "the buffer is shorter than its views"},
    {"png_cut_after_its_signature", [](const TempFolder& f) {
         // The 8 signature bytes followed by 8 more, so the image ends with no closing chunk.
         return WithImage(f, "data:image/png;base64," + Base64(std::string("\x89PNG\r\n\x1a\n", 8) + "garbage!"));
     }, "has an image (0) that is truncated: it ends before its closing chunk"},
    {"jpeg_of_a_huffman_table_of_too_many_codes", [](const TempFolder& f) {
         // The decoder would fill its table of 256 codes from the counts: 257 of them.
         std::string jpeg = MadeImage(f, "-size 8x8 xc:navy", "n.jpg");
         // The table is inserted at the first place where the two bytes FF C0 occur in the made
         // JPEG.
         std::string table = std::string("\xFF\xC4\x00\x13\x00", 5) + std::string(14, '\0') + "\x02\xFF";
         return WithImage(f, "data:image/jpeg;base64," + Base64(jpeg.insert(jpeg.find("\xFF\xC0"), table)));
     }, "has an image (0) that is damaged: a Huffman table claims more codes than it may hold"},
    {"png_of_an_empty_image_data_chunk_first", [](const TempFolder& f) {
         std::string png = MadeImage(f, "-size 8x8 xc:navy", "n.png");
         // find("IDAT") - 4 is the start of the first image data chunk's length field. A whole
         // chunk of 12 bytes goes in just before it: a zero length, its type and four check bytes.
         png.insert(png.find("IDAT") - 4, std::string("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12));
         return WithImage(f, "data:image/png;base64," + Base64(png));
     }, "has an image (0) that is damaged: an image data chunk before the first that holds data is empty"},
    {"image_neither_png_nor_jpeg", [](const TempFolder& f) { return WithImage(f, "data:image/png;base64,R0lGODlh"); },
     "that is neither PNG nor JPEG"},
    {"image_leading_out", [](const TempFolder& f) { return WithImage(f, "../secret.png"); },
     "refers to \"../secret.png\", which is not a file inside its folder"},
    {"image_absolute", [](const TempFolder& f) { return WithImage(f, "/etc/passwd"); },
     "refers to \"/etc/passwd\", which is not a file inside its folder"},
    {"image_with_a_scheme", [](const TempFolder& f) { return WithImage(f, "https://example.com/a.png"); },
     "which is not a file inside its folder"},
    {"image_missing", [](const TempFolder& f) { return WithImage(f, "gone.png"); },
     "has an image (0) that could not be read (\"gone.png\" is not beside it)"},
    {"several_gigabytes", [](const TempFolder& f) {
         // Four bytes, then the file is grown to 3 << 30 bytes, 3072 MB, which the size check
         // refuses.
         std::string path = f.File("huge.glb");
         std::ofstream(path) << "glTF";
         fs::resize_file(path, std::uintmax_t{3} << 30); // sparse: costs no disk
         return path;
     }, "is 3072 MB; files over 512 MB are not imported"},
};

// The table's cases run in ImportTest's fixture, with its folders and its Import.
class BadSources : public ImportTest, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadSources, AreRefusedNamingTheFileAndLeaveNothing)
{
    std::string source = GetParam().write(scratch);
    std::string error;
    EXPECT_FALSE(Import(source, error));
    EXPECT_THAT(error, HasSubstr(GetParam().message));
    // The error names the source's path in quotes, and the library stays empty.
    EXPECT_THAT(error, HasSubstr("\"" + source + "\""));
    EXPECT_THAT(LibraryFiles(), ElementsAre());
}

// Each case is named by its name field, so those names keep to letters, digits and underscores, as
// gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, BadSources, ::testing::ValuesIn(kBadSources),
                         [](const auto& info) { return std::string(info.param.name); });

// Every letter is kept; only what is unsafe in a file name on Linux or Windows is replaced.
TEST(ImportNames, SafeFileStems)
{
    // Reserved device names gain _ before any extension: CON, nul.txt, Com1, and lpt9 once its
    // trailing blank is gone. COM10 and console are not reserved. Separators, control characters
    // and unsafe marks become -. Leading dots and trailing dots and blanks are dropped, so a name
    // made only of dots leaves an empty stem.
    const struct {
        std::string name, stem;
    } cases[] = {
        {"Crème Brûlée", "Crème Brûlée"},
        {"émail 鋼", "émail 鋼"},
        {"黄色", "黄色"},
        {"Brushed Gold!", "Brushed Gold!"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
        {"tab\there\x7f and \xC2\x85 C1", "tab-here- and- C1"},
        {"../../etc/passwd", "etc-passwd"},
        {"...hidden. . ", "hidden"},
        {"...", ""},
        {"\xFF\xFE bad \xC0\xAF bytes \xED\xA0\x80", "bad- bytes"},
        {"CON", "CON_"},
        {"nul.txt", "nul_.txt"},
        {"Com1", "Com1_"},
        {"lpt9 ", "lpt9_"},
        {"COM10", "COM10"},
        {"console", "console"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corvane_import::SafeFileStem(c.name), c.stem) << c.name;

    // Long names are cut at a character's boundary.
    std::string twoBytes, threeBytes;
    // 400 bytes of two-byte é and 600 bytes of three-byte 鋼. The cut at 120 bytes keeps 60 and 40
    // whole characters. With x in front of the 鋼, it keeps 1 + 39 × 3 = 118 bytes, since a
    // fortieth character would end at byte 121.
    for (int i = 0; i < 200; ++i)
        twoBytes += "é", threeBytes += "鋼";
    EXPECT_EQ(corvane_import::SafeFileStem(twoBytes), twoBytes.substr(0, 120));
    EXPECT_EQ(corvane_import::SafeFileStem(threeBytes), threeBytes.substr(0, 120));
    EXPECT_EQ(corvane_import::SafeFileStem("x" + threeBytes).size(), 118u);
}

} // namespace
