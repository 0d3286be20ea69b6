// Texture-set folders and .zip archives of them: maps found by their names in either of the
// usual namings, one material a set, DirectX normal maps turned round, roughness and
// metalness packed as the renderer takes them, what cannot be used named, and archives read
// safely.
#include "ImageCheck.h"
#include "LibraryImport.h"
#include "Service.h"
#include "TextureSet.h"

#include <gmock/gmock.h>

#include <zip.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// An overload for fs::path beside the string version in Service.h; it reads the whole file as
// bytes and gives an empty string when the file cannot be opened.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A PNG of w by h texels of one color.
std::string Png(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255)
{
    // rgba holds four bytes per texel, row after row; here all w * h texels are the same.
    corvane_import::Pixels p;
    p.width = w;
    p.height = h;
    for (int i = 0; i < w * h; ++i)
        p.rgba.insert(p.rgba.end(), {r, g, b, a});
    return corvane_import::EncodePng(p);
}

corvane_import::Pixels Decoded(const std::string& bytes)
{
    corvane_import::Pixels p;
    std::string error;
    // A failed decode fails the test with the decoder's message, and the Pixels are returned as
    // the decoder left them.
    EXPECT_TRUE(corvane_import::DecodeImage(bytes, p, error)) << error;
    return p;
}

TEST(TextureSetNames, MapsAreFoundInEitherNaming)
{
    // Each file name is listed with the set and map kind that ParseMapName should give. Resolution
    // and format tags such as 4K-PNG, 2k, 1024 or 2048x2048 are not part of the set name. A bare
    // map word, a name with no map word, an .exr file and a word after the map word are all
    // rejected.
    const struct {
        const char* file;
        const char* set; // empty: not a map
        const char* map;
    } cases[] = {
        {"Bricks075A_4K-PNG_Color.png", "Bricks075A", "color"},
        {"Bricks075A_4K-PNG_NormalGL.png", "Bricks075A", "normal-gl"},
        {"Bricks075A_4K_NormalDX.jpg", "Bricks075A", "normal-dx"},
        {"Wood_BaseColor.JPEG", "Wood", "color"},
        {"wood-base-color.png", "wood", "color"},
        {"Metal_Plate_Metalness.png", "Metal_Plate", "metalness"},
        {"rusty_metal_rough_2k.jpg", "rusty_metal", "roughness"},
        {"brick_wall_001_diff_4k.jpg", "brick_wall_001", "color"},
        {"brick_wall_001_nor_gl_4k.png", "brick_wall_001", "normal-gl"},
        {"brick_wall_001_nor_dx_1024.png", "brick_wall_001", "normal-dx"},
        {"brick_wall_001_arm_4k.png", "brick_wall_001", "arm"},
        {"brick_wall_001_disp_4k.png", "brick_wall_001", "displacement"},
        {"Rock_AO.png", "Rock", "occlusion"},
        {"Rock_AmbientOcclusion_8bit.png", "Rock", "occlusion"},
        {"Leaves_Opacity.png", "Leaves", "opacity"},
        {"Tiles_Height_2048x2048.png", "Tiles", "displacement"},
        {"Bricks075A.png", "", ""},
        {"Color.png", "", ""},
        {"4K_Color.png", "", ""},
        {"Bricks_Color.exr", "", ""},
        {"Bricks_Color_preview.png", "", ""},
        {"readme.txt", "", ""},
    };
    for (const auto& c : cases) {
        std::string set, map;
        bool found = corvane_import::ParseMapName(c.file, set, map);
        // found must be true exactly when a set is expected, and the outputs must stay empty when
        // it is false.
        EXPECT_EQ(found, *c.set != '\0') << c.file;
        EXPECT_EQ(set, c.set) << c.file;
        EXPECT_EQ(map, c.map) << c.file;
    }
}

class TextureSetTest : public ::testing::Test {
protected:
    // scratch holds the source files; library is the destination whose contents the tests check.
    TempFolder scratch, library;
    std::string progress;
    corvane_import::Result last;

    std::string Errors() const
    {
        std::string all;
        for (const std::string& error : last.errors)
            all += error + "\n";
        return all;
    }

    bool Import(const fs::path& source)
    {
        corvane_import::Options options;
        // The previewer writes a placeholder file in place of a rendered picture and reports
        // success, so imports need no renderer.
        options.previewers = {[](const fs::path&, const fs::path& png, std::string&) {
            std::ofstream(png) << "picture";
            return true;
        }};
        char* text = nullptr;
        size_t size = 0;
        // open_memstream gathers both progress streams in memory; text and size are final only
        // after fclose, which is why the copy and the free come after it.
        FILE* out = open_memstream(&text, &size);
        last = corvane_import::ImportIntoLibrary({source}, library.Path(), options,
                                                 corvane_import::PrintedProgress(out, out));
        std::fclose(out);
        progress = std::string(text, size);
        std::free(text);
        // last keeps the errors and the imported count for the checks that follow; the return
        // value says whether the import completed.
        return last.Complete();
    }

    // Two sets, one of each naming, beside files that are no maps.
    fs::path WriteSets() const
    {
        scratch.Write("sets/Bricks_1K-PNG_Color.png", Png(4, 4, 200, 90, 40));
        scratch.Write("sets/Bricks_1K-PNG_NormalDX.png", Png(4, 4, 128, 200, 255));
        scratch.Write("sets/Bricks_1K-PNG_Roughness.png", Png(4, 4, 100, 100, 100));
        scratch.Write("sets/Bricks_1K-PNG_Metalness.png", Png(4, 4, 200, 200, 200));
        scratch.Write("sets/Bricks_1K-PNG_AmbientOcclusion.png", Png(4, 4, 50, 50, 50));
        scratch.Write("sets/Bricks_1K-PNG_Displacement.png", Png(4, 4, 50, 50, 50));
        // Named as an opacity map but not a PNG or JPEG, so the import must report it rather than
        // use it.
        scratch.Write("sets/Bricks_1K-PNG_Opacity.png", "GIF89a, not a PNG");
        scratch.Write("sets/rock_01/rock_01_diff_2k.png", Png(2, 2, 90, 90, 90));
        scratch.Write("sets/rock_01/rock_01_nor_gl_2k.png", Png(2, 2, 128, 128, 255));
        scratch.Write("sets/rock_01/rock_01_arm_2k.png", Png(2, 2, 255, 180, 0));
        scratch.Write("sets/rock_01/rock_01_ao_2k.png", "not an image at all");
        // Neither of these has a map word, so neither belongs to any set.
        scratch.Write("sets/Bricks.png", Png(2, 2, 0, 0, 0));
        scratch.Write("sets/readme.txt", "hello");
        return scratch.Path() / "sets";
    }

    void ExpectTheSets() const
    {
        // Three files for each set; the occlusion and displacement maps and the unreadable opacity
        // map produce no texture file.
        EXPECT_THAT(FolderEntries(library.Path() / "textures"),
                    ElementsAre("Bricks-base.png", "Bricks-metal-rough.png", "Bricks-normal.png", "rock_01-base.png",
                                "rock_01-metal-rough.png", "rock_01-normal.png"));
        // A PNG colour map is copied byte for byte.
        EXPECT_EQ(ReadAll(library.Path() / "textures/Bricks-base.png"), ReadAll(scratch.Path() / "sets/Bricks_1K-PNG_Color.png"));
        // DirectX's green turned round; roughness in green and metalness in blue.
        corvane_import::Pixels normal = Decoded(ReadAll(library.Path() / "textures/Bricks-normal.png"));
        // The DirectX green of 200 becomes 255 - 200 = 55, while red and blue stay 128 and 255.
        EXPECT_THAT(std::vector<int>(normal.rgba.begin(), normal.rgba.begin() + 3), ElementsAre(128, 55, 255));
        corvane_import::Pixels packed = Decoded(ReadAll(library.Path() / "textures/Bricks-metal-rough.png"));
        // Bytes 1 and 2 of the first texel hold roughness 100 in green and metalness 200 in blue.
        EXPECT_THAT(std::vector<int>(packed.rgba.begin() + 1, packed.rgba.begin() + 3), ElementsAre(100, 200));
        // An arm map already comes packed, so it is copied unchanged.
        EXPECT_EQ(ReadAll(library.Path() / "textures/rock_01-metal-rough.png"),
                  ReadAll(scratch.Path() / "sets/rock_01/rock_01_arm_2k.png"));

        std::string bricks = ReadAll(library.Path() / "Bricks.cvmat");
        EXPECT_THAT(bricks, HasSubstr("# Imported from a texture set.\n# Source: "));
        EXPECT_THAT(bricks, HasSubstr("texture set \"Bricks\"\n"));
        EXPECT_THAT(bricks, HasSubstr("name: Bricks\n"));
        EXPECT_THAT(bricks, HasSubstr("  base-map: textures/Bricks-base.png\n  metal-rough-map: textures/Bricks-metal-rough.png\n"
                                      "  normal-map: textures/Bricks-normal.png\n"));
        EXPECT_THAT(bricks, HasSubstr("parameter Metallic\n  type: @flt\n  value: 1\n"));
        EXPECT_THAT(bricks, HasSubstr("parameter Roughness\n  type: @flt\n  value: 1\n"));
        // A map that cannot be used is named, and so are those that are not carried over.
        EXPECT_THAT(progress, HasSubstr("Bricks_1K-PNG_Opacity.png\", which is neither PNG nor JPEG; the ambient "
                                        "occlusion map (the renderer computes its own shadowing); the displacement map "
                                        "(surfaces are not displaced)\n"));
        EXPECT_THAT(ReadAll(library.Path() / "rock_01.cvmat"), HasSubstr("  normal-map: textures/rock_01-normal.png\n"));
    }
};

TEST_F(TextureSetTest, AFolderGivesOneMaterialASet)
{
    ASSERT_TRUE(Import(WriteSets())) << Errors();
    // Bricks and rock_01 give one material each; the other files give none.
    EXPECT_EQ(last.imported, 2u);
    ExpectTheSets();
    // The material service takes what was written.
    Service& s = Service::Get();
    // Opening each written file through the material service checks that the service accepts it; 0
    // means it was refused.
    for (const char* name : {"Bricks.cvmat", "rock_01.cvmat"}) {
        CvnLibrary opened = s.OpenLibrary((library.Path() / name).c_str());
        EXPECT_NE(opened, 0u) << name;
        s.CloseLibrary(opened);
    }
}

TEST_F(TextureSetTest, AnOpacityMapBecomesTheColorMapsAlpha)
{
    scratch.Write("leaf/Leaf_Color.png", Png(2, 2, 40, 160, 40));
    // A black opacity map gives alpha 0 in every texel of the base map, while the colour bytes
    // keep 40, 160, 40.
    scratch.Write("leaf/Leaf_Opacity.png", Png(2, 2, 0, 0, 0));
    ASSERT_TRUE(Import(scratch.Path() / "leaf"));
    corvane_import::Pixels base = Decoded(ReadAll(library.Path() / "textures/Leaf-base.png"));
    EXPECT_THAT(std::vector<int>(base.rgba.begin(), base.rgba.begin() + 4), ElementsAre(40, 160, 40, 0));
    EXPECT_THAT(ReadAll(library.Path() / "Leaf.cvmat"), HasSubstr("  alpha-mode: mask\n  alpha-cutoff: 0.5\n"));
}

TEST_F(TextureSetTest, AFolderWithoutSetsOrALinkOutIsRefused)
{
    scratch.Write("plain/readme.txt", "nothing here");
    EXPECT_FALSE(Import(scratch.Path() / "plain"));
    EXPECT_THAT(last.errors, ElementsAre(HasSubstr("holds no texture set")));

    scratch.Write("outside_Color.png", Png(2, 2, 1, 2, 3));
    fs::create_directories(scratch.Path() / "linked");
    // A link to a file outside the imported folder; the import must refuse it and leave the
    // library empty.
    fs::create_symlink("../outside_Color.png", scratch.Path() / "linked/Stolen_Color.png");
    EXPECT_FALSE(Import(scratch.Path() / "linked"));
    EXPECT_THAT(Errors(), HasSubstr("leads out of its folder"));
    EXPECT_THAT(FolderEntries(library.Path()), IsEmpty());
}

// A zip archive written by libzip: entries of the given names and bytes; a name ending in
// "@link" is stored as a link to the bytes' path.
std::string Zip(const TempFolder& scratch, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // ZIP_EXCL fails if the file already exists, so any earlier archive is removed first.
    std::string path = scratch.File("set.zip");
    fs::remove(path);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // "@link" is five characters long; for example, "Linked_Color.png@link" is added as
        // "Linked_Color.png".
        bool link = name.size() > 5 && name.compare(name.size() - 5, 5, "@link") == 0;
        std::string entry = link ? name.substr(0, name.size() - 5) : name;
        // With freep set to 0, libzip neither copies nor frees the buffer, so the bytes, held in
        // entries, must stay alive until zip_close.
        zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_int64_t index = zip_file_add(z, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << entry;
        // The Unix mode goes in the upper 16 bits of the external attributes; S_IFLNK marks the
        // entry as a symbolic link whose target is the entry's contents.
        if (link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // libzip writes the archive to disk only at zip_close.
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

TEST_F(TextureSetTest, AZipOfAFolderImportsTheSameWay)
{
    fs::path folder = WriteSets();
    std::vector<std::pair<std::string, std::string>> entries;
    // Only regular files are added, each under a top folder "Sets 1K/" with its path relative to
    // the sets folder, so the archive mirrors what WriteSets wrote.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            entries.emplace_back("Sets 1K/" + fs::relative(entry.path(), folder).string(), ReadAll(entry.path()));
    ASSERT_TRUE(Import(Zip(scratch, entries))) << Errors();
    ExpectTheSets();
    // The source line names the archive by its stem, "set" from set.zip, followed by the set
    // inside it.
    EXPECT_THAT(ReadAll(library.Path() / "Bricks.cvmat"), HasSubstr("# Source: \"set\", texture set \"Bricks\"\n"));
}

TEST_F(TextureSetTest, AZipIsReadSafely)
{
    const std::string png = Png(2, 2, 9, 9, 9);
    std::vector<std::pair<std::string, std::string>> many;
    // 10001 empty entries, one more than the 10000 that the expected message allows.
    for (int i = 0; i < 10001; ++i)
        many.emplace_back("f" + std::to_string(i), "");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* message;
    } cases[] = {
        {"leading out", {{"../Evil_Color.png", png}}, "has an entry \"../Evil_Color.png\" that leads out of the archive's folder"},
        {"absolute", {{"/tmp/Evil_Color.png", png}}, "that leads out of the archive's folder"},
        {"a link", {{"Linked_Color.png@link", "/etc/passwd"}}, "has an entry \"Linked_Color.png\" that is a link"},
        {"too many entries", many, "holds 10001 entries; archives of more than 10000 are not read"},
        {"no set", {{"readme.txt", "hello"}}, "holds no texture set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must fail with its own message and leave nothing in the library.
        EXPECT_FALSE(Import(Zip(scratch, c.entries)));
        EXPECT_THAT(Errors(), HasSubstr(c.message));
        EXPECT_THAT(FolderEntries(library.Path()), IsEmpty());
    }
    // The file starts with the zip local-header signature but is not an archive, so the reader
    // must refuse it.
    scratch.Write("broken.zip", "PK\x03\x04 not really");
    EXPECT_FALSE(Import(scratch.Path() / "broken.zip"));
    EXPECT_THAT(Errors(), HasSubstr("is not a zip archive that can be read"));
}

} // namespace
