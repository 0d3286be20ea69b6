// Edits of a material file's text keep every byte the edit does not touch.
#include "MaterialText.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace corvane;

// Parses the text into a fresh Material and returns it even when parsing fails; the failure is
// only recorded with the parser's message, so the test goes on with whatever ParseMaterial left in
// m.
Material Read(const std::string& text) {
    Material m;
    std::string error;
    EXPECT_TRUE(ParseMaterial(text, m, error)) << error;
    return m;
}

// One row of the edit table: the text before, an edit applied to its parsed Material, and the
// exact bytes UpdateMaterialText must give back; edit is a plain function pointer, so only
// capture-less lambdas fit.
struct EditCase {
    const char* what;
    std::string original;
    void (*edit)(Material&);
    std::string expected;
};

TEST(MaterialTextTest, KeepsWhatTheEditDoesNotTouch) {
    const EditCase cases[] = {
        {"a value among comments, odd indentation and a blank at a line's end",
         "# mine\ncorvane-material 1\nname: Old\n\n# the knob\nparameter R\n\ttype: @flt\n"
         "\tvalue:   0,5  \n  range: 0 1\nrender metallic-roughness\n  color: 1 1 1\n  roughness: =R\n",
         [](Material& m) { m.parameters[0].value = "0.25"; },
         "# mine\ncorvane-material 1\nname: Old\n\n# the knob\nparameter R\n\ttype: @flt\n"
         "\tvalue:   0.25  \n  range: 0 1\nrender metallic-roughness\n  color: 1 1 1\n  roughness: =R\n"},
        {"CR LF line ends and a byte order mark",
         "\xEF\xBB\xBF" "corvane-material 1\r\nname: A\r\nrender matte\r\n  color: 1 1 1\r\n",
         [](Material& m) { m.name = "B"; },
         "\xEF\xBB\xBF" "corvane-material 1\r\nname: B\r\nrender matte\r\n  color: 1 1 1\r\n"},
        {"a header key added after the header's lines, one emptied taken out",
         "corvane-material 1\nname: A\nrough-map: dots\n# before the block\nrender matte\n  color: 1 1 1\n",
         [](Material& m) { m.preview = "previews/a.png"; m.roughMap.clear(); },
         "corvane-material 1\nname: A\npreview: previews/a.png\n# before the block\nrender matte\n  color: 1 1 1\n"},
        {"a key added to a file whose last line has no end, which stays so",
         "corvane-material 1\nname: A\nrender matte\n  color: 1 1 1",
         [](Material& m) { m.roughColor = "white"; },
         "corvane-material 1\nname: A\nrough-color: white\nrender matte\n  color: 1 1 1"},
    };
    // SCOPED_TRACE puts each case's description on any failure inside its iteration, so a byte
    // mismatch names the case.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        Material m = Read(c.original);
        c.edit(m);
        std::string out, error;
        // The text is regenerated from the original bytes plus the edited material; an ASSERT here
        // ends the whole test, so later cases are skipped after the first refusal.
        ASSERT_TRUE(UpdateMaterialText(c.original, m, out, error)) << error;
        EXPECT_EQ(out, c.expected);
    }
}

// Two edits that could not be parsed back are refused: a value that is no number for an @flt
// parameter, and a renamed parameter, whose error must quote the old name "N".
TEST(MaterialTextTest, RefusesWhatWouldNotReadBack) {
    const std::string text = "corvane-material 1\nname: A\nparameter N\n  type: @flt\n  value: 1\n"
                             "render matte\n  color: 1 1 1\n";
    Material m = Read(text);
    std::string out, error;
    m.parameters[0].value = "lots";
    EXPECT_FALSE(UpdateMaterialText(text, m, out, error));
    // Read afresh so that the second refusal comes from the rename alone and not from the bad
    // value left over.
    m = Read(text);
    m.parameters[0].name = "Other";
    EXPECT_FALSE(UpdateMaterialText(text, m, out, error));
    EXPECT_NE(error.find("\"N\""), std::string::npos) << error;
}

TEST(MaterialTextTest, SaveWritesThePreviewAndNeverOverwritesAnotherProgramsChange) {
    TestFolder folder("material-text");
    const auto file = folder.Path() / "a.cvmat";
    const std::string text = "# keep\ncorvane-material 1\nname: A\nrender matte\n  color: 1 1 1\n";
    std::ofstream(file) << text;
    // A 2 by 2 image with four different pixel values, so that a PNG round trip that swaps or
    // alters pixels fails the comparison at the end.
    PreviewImage image{2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}};

    Material m = Read(text);
    m.name = "B";
    std::string error;
    // The text given as last read differs from the file's bytes, so the save must refuse, leave
    // the file as it was and not even create the previews folder.
    EXPECT_FALSE(SaveMaterial(file, text + "# gone\n", m, &image, error));
    EXPECT_NE(error.find("changed by another program"), std::string::npos) << error;
    EXPECT_EQ(FileBytes(file), text);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "previews"));

    std::string written;
    // With the text that matches the file, the name changes in place, the preview key goes right
    // after the header's lines, and the bytes written come back through written.
    ASSERT_TRUE(SaveMaterial(file, text, m, &image, error, &written)) << error;
    EXPECT_EQ(FileBytes(file), "# keep\ncorvane-material 1\nname: B\npreview: previews/a.png\n"
                               "render matte\n  color: 1 1 1\n");
    // What was written is what the next save must find there.
    EXPECT_EQ(written, FileBytes(file));
    // This save gets no image; the PNG written by the earlier save must still load with the same
    // pixels.
    m.name = "C";
    ASSERT_TRUE(SaveMaterial(file, written, m, nullptr, error)) << error;
    PreviewImage back;
    ASSERT_TRUE(LoadImageFile((folder.Path() / "previews/a.png").string(), back, error)) << error;
    EXPECT_EQ(back.pixels, image.pixels);

    // Creating a new material file refuses a path that already exists.
    EXPECT_FALSE(WriteNewMaterialFile(file, text, error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
}

} // namespace
