// The glTF exporter, held to our importer: a material exported and imported again keeps its
// values and its images' bytes, in a .glb and in a .gltf with its images beside it; a kind
// glTF cannot hold is named; a failure writes nothing.
#include "GltfExport.h"
#include "LibraryImport.h"
#include "Material.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// Makes the missing folders first, since the stream cannot create them. The stream is a temporary,
// so the bytes are flushed and the file closed by the end of the statement, before the exporter
// reads it.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An 8 by 8 checker of two colors: a where x + y is odd and b where it is even, so (0,0) is b and
// (1,0) is a. The ASSERT returns only from this helper, so a failed save does not stop the test at
// this point.
void WriteImage(const fs::path& path, QRgb a, QRgb b) {
    fs::create_directories(path.parent_path());
    QImage image(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image.setPixel(x, y, (x + y) % 2 ? a : b);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Parses with EXPECT rather than ASSERT so the helper can still return a value. A file that fails
// is reported with its path and the parser's message, and the material comes back as the parser
// left it.
corvane::Material Read(const fs::path& path) {
    corvane::Material m;
    std::string error;
    EXPECT_TRUE(corvane::ParseMaterial(FileBytes(path), m, error)) << path << ": " << error;
    return m;
}

// Every value of a material by name: its parameters' and its render block's literals, each
// as numbers where it reads as numbers.
std::map<std::string, std::vector<double>> Values(const corvane::Material& m, std::map<std::string, std::string>& texts) {
    std::map<std::string, std::vector<double>> values;
    // Splits a value into words and keeps it as numbers only if every word parses. "0.9 0.5 0.25"
    // becomes three numbers under its name, while "blend" or "textures/base.png" goes whole into
    // texts and nothing into values, so each name lands in one map or the other.
    const auto take = [&](const std::string& name, const std::string& value) {
        std::vector<double> numbers;
        for (const auto word : corvane::Words(value)) {
            double v = 0;
            if (!corvane::ParseNumber(word, v)) {
                texts[name] = value;
                return;
            }
            numbers.push_back(v);
        }
        values[name] = numbers;
    };
    for (const auto& p : m.parameters) take(p.name, p.value);
    // Arguments that refer to a parameter are skipped: their values are already taken under the
    // parameter's name, and the reference text is not a number.
    for (const auto& a : m.arguments)
        if (!corvane::ParameterReference(a.value)) take(a.name, a.value);
    return values;
}

// Color, metallic and roughness go through parameters, and each other render argument here is a
// literal. base.png serves both the base map and the sheen color map, so one image file stands
// behind two maps.
const char* const kGlass =
    "corvane-material 1\nname: Tinted Glass\n\n"
    "parameter Color\n  type: @vc3\n  value: 0.9 0.5 0.25\n  range: 0 1\n\n"
    "parameter Metallic\n  type: @flt\n  value: 0.25\n  range: 0 1\n\n"
    "parameter Roughness\n  type: @flt\n  value: 0.375\n  range: 0 1\n\n"
    "render metallic-roughness\n  color: =Color\n  metallic: =Metallic\n  roughness: =Roughness\n"
    "  opacity: 0.75\n  base-map: textures/base.png\n  normal-map: textures/bumps.png\n"
    "  normal-scale: 0.5\n  emission: 2 1 0.5\n  alpha-mode: blend\n  double-sided: 1\n"
    "  transmission: 0.5\n  ior: 1.25\n  thickness: 0.5\n  attenuation-color: 0.5 0.75 1\n"
    "  attenuation-distance: 2\n  clearcoat: 0.5\n  clearcoat-roughness: 0.25\n  specular: 0.5\n"
    "  specular-color: 1 0.5 0.25\n  clearcoat-normal-map: textures/coat.png\n  clearcoat-normal-scale: 0.75\n"
    "  clearcoat-normal-map-offset: 0 0 0\n  clearcoat-normal-map-scale: 4 4 1\n"
    "  sheen-color: 0.5 0.25 0.125\n  sheen-roughness: 0.5\n  sheen-color-map: textures/base.png\n"
    "  map-offset: 0.25 0.5 0\n  map-rotation: 0.5\n  map-scale: 2 3 1\n";

TEST(ExportTest, OurImporterReadsTheExportBackToTheSameValuesAndImageBytes) {
    // Both output kinds run the same checks, each in a folder of its own so the second run sees
    // nothing of the first.
    for (const char* kind : {".glb", ".gltf"}) {
        SCOPED_TRACE(kind);
        TestFolder folder("export");
        const fs::path library = folder.Path() / "library";
        Write(library / "glass.cvmat", kGlass);
        WriteImage(library / "textures/base.png", qRgb(200, 30, 30), qRgb(20, 200, 30));
        WriteImage(library / "textures/bumps.png", qRgb(128, 128, 255), qRgb(100, 140, 250));
        WriteImage(library / "textures/coat.png", qRgb(140, 120, 250), qRgb(110, 128, 245));
        const fs::path out = folder.Path() / (std::string("out") + kind);
        std::string error;
        // The extension of out picks .glb or .gltf. A nullptr in the third argument gives no
        // progress stream.
        ASSERT_TRUE(corvane_export::ExportMaterials({library / "glass.cvmat"}, out, {nullptr}, error)) << error;

        const fs::path back = folder.Path() / "back";
        fs::create_directories(back);
        // The material is imported into a folder of its own, so the texture files read back below
        // cannot be the library's originals.
        const corvane_import::Result result = corvane_import::ImportIntoLibrary({out}, back, {});
        ASSERT_TRUE(result.Complete() && result.imported == 1)
            << (result.errors.empty() ? std::string("nothing imported") : result.errors.front());
        const corvane::Material imported = Read(result.materials.front());
        EXPECT_EQ(imported.name, "Tinted Glass");
        std::map<std::string, std::string> wantTexts, gotTexts;
        const auto want = Values(Read(library / "glass.cvmat"), wantTexts);
        const auto got = Values(imported, gotTexts);
        // The values are checked both ways: no value comes back that the source lacked, and each
        // source value comes back with as many numbers, each within 1e-3.
        for (const auto& [name, numbers] : got) EXPECT_TRUE(want.count(name)) << "came back with " << name;
        for (const auto& [name, numbers] : want) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(got.count(name));
            ASSERT_EQ(got.at(name).size(), numbers.size());
            for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_NEAR(got.at(name)[i], numbers[i], 1e-3);
        }
        EXPECT_EQ(gotTexts.at("alpha-mode"), "blend");
        for (const char* map : {"base-map", "normal-map", "clearcoat-normal-map", "sheen-color-map"}) {
            SCOPED_TRACE(map);
            ASSERT_TRUE(gotTexts.count(map));
            // The map paths may differ between the two folders; only the bytes they lead to must
            // match.
            EXPECT_EQ(FileBytes(back / gotTexts.at(map)),
                      FileBytes(library / wantTexts.at(map)));
        }
    }
}

TEST(ExportTest, NamesAKindGltfCannotHoldAndWritesNothingOnAFailure) {
    TestFolder folder("export");
    // A plastic material exports, and the progress log must name it with its kind. broken.cvmat
    // has no render block, which the parser refuses.
    Write(folder.Path() / "red.cvmat", "corvane-material 1\nname: Red\nrender plastic\n  color: 1 0 0\n  specular: 0.5\n");
    Write(folder.Path() / "broken.cvmat", "corvane-material 1\nname: Broken\n");
    const fs::path log = folder.Path() / "log.txt";
    // Progress goes to a real file, which is closed before it is read so that the buffered text is
    // in it.
    FILE* progress = std::fopen(log.c_str(), "w");
    std::string error;
    ASSERT_TRUE(corvane_export::ExportMaterials({folder.Path() / "red.cvmat"}, folder.Path() / "red.glb", {progress}, error))
        << error;
    std::fclose(progress);
    EXPECT_NE(FileBytes(log).find("\"Red\": a \"plastic\" material"), std::string::npos) << FileBytes(log);

    // One unreadable source fails the whole export: the error names that file, and both.glb is not
    // created, though red.cvmat alone exports.
    EXPECT_FALSE(corvane_export::ExportMaterials({folder.Path() / "red.cvmat", folder.Path() / "broken.cvmat"},
                                                 folder.Path() / "both.glb", {nullptr}, error));
    EXPECT_NE(error.find("broken.cvmat"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(folder.Path() / "both.glb"));
    // A destination that is neither .glb nor .gltf is refused.
    EXPECT_FALSE(corvane_export::ExportMaterials({folder.Path() / "red.cvmat"}, folder.Path() / "red.obj", {nullptr}, error));
}

} // namespace
