// What the palette does to a library's files: a name taken, a trash that cannot be used and
// images other materials use leave every file as it was.
#include "LibraryFiles.h"
#include "Trash.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace corvane;

// Creates any missing parent folders first, so a test can write straight to paths such as
// previews/a.png or textures/shared.png; binary mode writes the bytes exactly as given.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds the smallest material text the tests need, with the preview path taken from the name and
// the diffuse map as given. For example, Plastic("a", "textures/t.png") names previews/a.png, so
// tests can compare whole files against it.
std::string Plastic(const std::string& name, const std::string& map) {
    return "corvane-material 1\nname: " + name + "\npreview: previews/" + name + ".png\n" +
           "render plastic\n  color: 1 1 1\n  diffuse-map: " + map + "\n";
}

// Only a.cvmat has a preview image on disk here, so the successful rename below shows that the
// preview file moves with the material.
TEST(LibraryFilesTest, ATakenNameChangesNothing) {
    TestFolder folder("library-files");
    Write(folder.Path() / "a.cvmat", Plastic("a", "textures/t.png"));
    Write(folder.Path() / "b.cvmat", Plastic("b", "textures/t.png"));
    Write(folder.Path() / "previews/a.png", "png");
    std::string newPath, error;
    // "B" would be B.cvmat: b.cvmat but for its case.
    EXPECT_FALSE(RenameMaterial((folder.Path() / "a.cvmat").string(), "B", newPath, error));
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
    EXPECT_EQ(FileBytes(folder.Path() / "a.cvmat"), Plastic("a", "textures/t.png"));
    EXPECT_EQ(FileBytes(folder.Path() / "b.cvmat"), Plastic("b", "textures/t.png"));

    // The new name carries a space. The name and preview lines are rewritten to it, while the
    // diffuse-map line is left as it was.
    ASSERT_TRUE(RenameMaterial((folder.Path() / "a.cvmat").string(), "C c", newPath, error)) << error;
    EXPECT_EQ(fs::path(newPath), folder.Path() / "C c.cvmat");
    EXPECT_EQ(FileBytes(newPath), "corvane-material 1\nname: C c\npreview: previews/C c.png\n"
                                  "render plastic\n  color: 1 1 1\n  diffuse-map: textures/t.png\n");
    EXPECT_EQ(FileBytes(folder.Path() / "previews/C c.png"), "png");
    EXPECT_FALSE(fs::exists(folder.Path() / "a.cvmat"));
    EXPECT_FALSE(fs::exists(folder.Path() / "previews/a.png"));
}

TEST(LibraryFilesTest, TheTrashTakesTheMaterialWithWhatOnlyItUses) {
    TestFolder folder("library-files");
    const fs::path library = folder.Path() / "library";
    Write(library / "a.cvmat", Plastic("a", "textures/mine.png"));
    Write(library / "b.cvmat", Plastic("b", "textures/shared.png"));
    Write(library / "c.cvmat", Plastic("c", "textures/shared.png"));
    Write(library / "previews/a.png", "pa");
    Write(library / "textures/mine.png", "m");
    Write(library / "textures/shared.png", "s");
    // The list runs from the material to its preview, then to the textures no other material uses.
    // mine.png is used only by a, so it is listed; shared.png would not be.
    EXPECT_EQ(FilesOfMaterial((library / "a.cvmat").string()),
              (std::vector<std::string>{(library / "a.cvmat").string(), (library / "previews/a.png").string(),
                                        (library / "textures/mine.png").string()}));
    EXPECT_EQ(FilesOfMaterial((library / "b.cvmat").string()).size(), 1u); // no preview, a shared map

    // The trash is located under XDG_DATA_HOME, as the data/Trash paths below show. The old value
    // is kept so the variable can be restored or unset at the end.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string before = saved ? saved : "";
    // A trash that is a file cannot be used: nothing moves.
    Write(folder.Path() / "data/Trash", "not a folder");
    setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
    std::string error;
    EXPECT_FALSE(MoveToTrash(FilesOfMaterial((library / "a.cvmat").string()), error));
    EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(library / "a.cvmat"));

    // With the blocking file gone, the trash folders can be created under data/Trash, and the same
    // move now succeeds.
    fs::remove(folder.Path() / "data/Trash");
    ASSERT_TRUE(MoveToTrash(FilesOfMaterial((library / "a.cvmat").string()), error)) << error;
    EXPECT_FALSE(fs::exists(library / "a.cvmat"));
    // Trashed files keep their base name under files/. Each file gets a <name>.trashinfo record
    // under info/.
    EXPECT_EQ(FileBytes(folder.Path() / "data/Trash/files/mine.png"), "m");
    const std::string info = FileBytes(folder.Path() / "data/Trash/info/a.cvmat.trashinfo");
    // rfind at position 0 tests only the start of the record: the header and original Path are
    // fixed, but the DeletionDate value changes from run to run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (library / "a.cvmat").string() + "\nDeletionDate=", 0), 0u) << info;
    // A second file of the same name takes another name in the trash.
    Write(library / "a.cvmat", Plastic("a", "textures/none.png"));
    ASSERT_TRUE(MoveToTrash({(library / "a.cvmat").string()}, error)) << error;
    // The clash is settled by putting a number before the extension: a.cvmat becomes a.2.cvmat.
    EXPECT_TRUE(fs::exists(folder.Path() / "data/Trash/files/a.2.cvmat"));
    if (saved) setenv("XDG_DATA_HOME", before.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

} // namespace
