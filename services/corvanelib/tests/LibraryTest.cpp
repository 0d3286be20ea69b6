// The library, component and service entries: main paths and bad input.
#include "Service.h"
#include "support/ServiceExports.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Members are set up in the order they are declared, so the temporary folder exists before path
// writes test.cvmat into it from kPlasticText. Each test therefore starts with a fresh copy of
// that material.
class LibraryTest : public ::testing::Test {
protected:
    Service& s = Service::Get();
    TempFolder folder;
    std::string path = folder.Write("test.cvmat", kPlasticText);

    // A failed open is recorded with a non-fatal check and returns 0. Later calls on that handle
    // are then refused rather than stopping the test at this point.
    CvnLibrary Open(const std::string& file) {
        const CvnLibrary library = s.OpenLibrary(file.c_str());
        EXPECT_NE(library, 0u) << file;
        return library;
    }

    // Gathers what SearchParameter gives back. sub stays 0 unless the caller asked for the
    // sub-library.
    struct Found {
        int32_t result;
        std::string type, value, description;
        CvnLibrary sub;
    };
    // The buffers start full of 'x' and sub and spare start at 77. This shows whether the entry
    // really wrote each output. spare must come back 0 on every call. With withSub false, a null
    // sub pointer is passed and sub is reported as 0.
    Found Search(CvnLibrary library, const char* name, bool withSub = false) {
        std::vector<char> type(CVN_SEARCH_TYPE_SIZE, 'x'), value(CVN_SEARCH_VALUE_SIZE, 'x'),
            description(CVN_SEARCH_DESCRIPTION_SIZE, 'x');
        CvnLibrary sub = 77;
        int32_t spare = 77;
        const int32_t result = s.SearchParameter(library, name, type.data(), value.data(),
                                                 description.data(), withSub ? &sub : nullptr,
                                                 &spare);
        EXPECT_EQ(spare, 0);
        return {result, type.data(), value.data(), description.data(), withSub ? sub : 0};
    }
};

// The library exports the entries of its list and nothing else.
TEST_F(LibraryTest, ExportsExactlyTheEntries) {
    ExpectExportsExactly(CORVANELIB_PATH, corvanelib::kEntryNames);
}

TEST_F(LibraryTest, OpensAndAnswersAboutTheMaterial) {
    const CvnLibrary library = Open(path);
    EXPECT_EQ(s.GetLibraryType(library), CVN_LIBRARY_MATERIAL);
    char text[64];
    EXPECT_EQ(s.GetLibraryOperator(library, text, sizeof text), 0);
    EXPECT_STREQ(text, "plastic");
    // Unlike most entries here, GetRoughColor and GetRoughMap return 0 on success. Index 1 asks
    // for the first rough value.
    EXPECT_EQ(s.GetRoughColor(library, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "testing red");
    EXPECT_EQ(s.GetRoughMap(library, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "none");
    EXPECT_EQ(s.FindParameter(library, "Color"), 1);
    EXPECT_EQ(s.FindParameter(library, "color"), 0); // names match exactly

    // Color is not a @lib parameter, so even with a sub-library requested the entry hands back 0
    // for it.
    const Found color = Search(library, "Color", true);
    EXPECT_EQ(color.result, 1);
    EXPECT_EQ(color.type, "@vc3");
    EXPECT_EQ(color.value, "0.8 0.1 0.1");
    EXPECT_EQ(color.description, "Base color");
    EXPECT_EQ(color.sub, 0u);

    // For a missing parameter, every text buffer is emptied. None is left holding the 'x' fill
    // that Search put there.
    const Found none = Search(library, "Gloss", true);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.type, "");
    EXPECT_EQ(none.value, "");
    EXPECT_EQ(none.description, "");
    // Closing a handle that is open returns 1.
    EXPECT_EQ(s.CloseLibrary(library), 1);
}

TEST_F(LibraryTest, TextsAreCutToTheirBufferAndNeverWrittenPast) {
    const std::string longText(300, 'd');
    const std::string file = folder.Write(
        "long.cvmat", std::string(kPlasticText).replace(std::string(kPlasticText).find("Base color"),
                                                         10, longText) +
                          "");
    // The file is rewritten a second time so that the rough color also exceeds its buffer. It
    // becomes "rough " followed by 400 'r' characters.
    std::string withRough = ReadAll(file);
    withRough.replace(withRough.find("testing red"), 11, "rough " + std::string(400, 'r'));
    folder.Write("long.cvmat", withRough);
    const CvnLibrary library = Open(file);

    // The description buffer is 256 bytes: 255 characters and the zero.
    std::vector<char> type(CVN_SEARCH_TYPE_SIZE), value(CVN_SEARCH_VALUE_SIZE);
    // Eight bytes past the declared size are filled with '#'. Any write beyond
    // CVN_SEARCH_DESCRIPTION_SIZE would overwrite them.
    std::vector<char> description(CVN_SEARCH_DESCRIPTION_SIZE + 8, '#');
    ASSERT_EQ(s.SearchParameter(library, "Color", type.data(), value.data(), description.data(),
                                nullptr, nullptr),
              1);
    EXPECT_EQ(std::string(description.data()), longText.substr(0, 255));
    // Byte 255 holds the terminating zero, so the check starts at byte 256, where the eight '#'
    // must be intact.
    EXPECT_EQ(std::string(description.begin() + 256, description.end()), std::string(8, '#'));

    // A rough text longer than the host's 261 bytes.
    char buffer[261 + 4];
    std::memset(buffer, '#', sizeof buffer);
    // The size passed is 261 while the array holds 265. The 260 characters that fit plus the zero
    // use exactly 261 bytes. A cut still returns 0 here.
    EXPECT_EQ(s.GetRoughColor(library, 1, buffer, 261), 0);
    EXPECT_EQ(std::strlen(buffer), 260u);
    EXPECT_EQ(std::string(buffer + 261, 4), "####");

    // Every text entry with a buffer of one byte writes just the zero.
    const struct {
        const char* label;
        std::function<void(char*)> call;
    } oneByte[] = {
        {"rough map", [&](char* b) { s.GetRoughMap(library, 1, b, 1); }},
        {"operator", [&](char* b) { s.GetLibraryOperator(library, b, 1); }},
        {"parameter", [&](char* b) { s.PrepareGetParameter(library); s.GetNextParameter(library, b, 1); }},
        {"data", [&](char* b) { s.PrepareGetData(library); s.GetNextDataAsString(library, b, 1); }},
        {"script", [&](char* b) { s.GetDataAsPythonScript(library, b, 1); }},
        {"api property", [&](char* b) { s.GetAPIProperty(CVN_PROPERTY_SERVICE_VERSION, b, 1); }},
    };
    // Standard error is captured and thrown away so any message about the cut stays out of the
    // test output. The second byte must stay '#'.
    for (const auto& c : oneByte) {
        char two[2] = {'#', '#'};
        testing::internal::CaptureStderr();
        c.call(two);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(two[0], '\0') << c.label;
        EXPECT_EQ(two[1], '#') << c.label;
    }
    s.CloseLibrary(library);
}

// The buffer holds three bytes plus the zero. Each "é" takes two bytes, so the second one would
// need bytes 2 and 3, leaving no room for the zero. The cut stops after the first "é" and does not
// keep half of the second.
TEST_F(LibraryTest, CutsNeverSplitACharacter) {
    std::string text = ReadAll(path);
    text.replace(text.find("testing red"), 11, "\xC3\xA9\xC3\xA9"); // "éé"
    folder.Write("test.cvmat", text);
    const CvnLibrary library = Open(path);
    char buffer[4];
    EXPECT_EQ(s.GetRoughColor(library, 1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "\xC3\xA9");
    s.CloseLibrary(library);
}

TEST_F(LibraryTest, AssignedValuesAreCheckedAndKeptOnTheHandleOnly) {
    const std::string before = ReadAll(path);
    const CvnLibrary library = Open(path);
    // The host writes numbers with the user's decimal mark.
    EXPECT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "0,500 1.0 1.0"), 1);
    // Only the comma becomes a point. The other numbers keep the text they were given, so "1.0" is
    // not reformatted.
    EXPECT_EQ(Search(library, "Color").value, "0.500 1.0 1.0");

    // Each refused assignment returns 0 and prints a message naming the reason. The cases are an
    // unknown name, a wrong type tag, too few numbers, a NaN, an overflowing 1e999, a line break
    // and an empty value for a @flt.
    const struct {
        const char* name;
        const char* tag;
        const char* value;
        const char* message;
    } refused[] = {
        {"Colour", "@vc3", "1 1 1", "has no parameter \"Colour\""},
        {"Color", "@flt", "1", "is @vc3, not @flt"},
        {"Color", "@vc3", "1 1", "is not three numbers"},
        {"Color", "@vc3", "1 1 nan", "is not three numbers"},
        {"Color", "@vc3", "1 1 1e999", "is not three numbers"},
        {"Color", "@vc3", "1 1\n1", "one line"},
        {"Shine", "@flt", "", "is not a number"},
    };
    for (const auto& r : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.AssignParameterValue(library, r.name, r.tag, r.value), 0) << r.value;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(r.message));
    }
    EXPECT_EQ(Search(library, "Color").value, "0.500 1.0 1.0"); // the last good value stays
    testing::internal::CaptureStderr();
    // A null name, tag or value is refused in the same way, with a return of 0.
    EXPECT_EQ(s.AssignParameterValue(library, nullptr, "@vc3", "1 1 1"), 0);
    EXPECT_EQ(s.AssignParameterValue(library, "Color", nullptr, "1 1 1"), 0);
    EXPECT_EQ(s.AssignParameterValue(library, "Color", "@vc3", nullptr), 0);
    testing::internal::GetCapturedStderr();

    s.CloseLibrary(library);
    EXPECT_EQ(ReadAll(path), before); // nothing was asked to be saved
    const CvnLibrary again = Open(path);
    // Reopening reads the original value, so the assignments above lived only on the closed
    // handle.
    EXPECT_EQ(Search(again, "Color").value, "0.8 0.1 0.1");
    s.CloseLibrary(again);
}

TEST_F(LibraryTest, StaleForgedAndZeroHandlesAreRefused) {
    const CvnLibrary library = Open(path);
    const CvnLibrary other = Open(path);
    // Opening the same file twice gives two separate handles.
    EXPECT_NE(library, other);
    s.CloseLibrary(library);
    const CvnLibrary reused = Open(path); // may take the freed slot, with a new generation
    // The list holds zero, the closed handle, a few values made by changing bits of a live handle,
    // and two fixed values. Any that happens to match a live handle is skipped below, because that
    // handle would rightly be accepted.
    const CvnLibrary bad[] = {0u, library, other + 1, other ^ 0x00010000u, other ^ 0x30000000u,
                              0xFFFFFFFFu, 0x20000001u};
    for (CvnLibrary handle : bad) {
        if (handle == other || handle == reused) continue;
        SCOPED_TRACE(handle);
        testing::internal::CaptureStderr();
        char text[16];
        int32_t w = 0, h = 0;
        uint32_t pixel = 0;
        // Most entries refuse with 0. The two rough entries refuse with a non-zero value, in line
        // with their own success value of 0.
        EXPECT_EQ(s.GetLibraryType(handle), 0);
        EXPECT_EQ(s.CloseLibrary(handle), 0);
        EXPECT_EQ(s.FindParameter(handle, "Color"), 0);
        EXPECT_EQ(Search(handle, "Color").result, 0);
        EXPECT_EQ(s.AssignParameterValue(handle, "Color", "@vc3", "1 1 1"), 0);
        EXPECT_NE(s.GetRoughColor(handle, 1, text, sizeof text), 0);
        EXPECT_NE(s.GetRoughMap(handle, 1, text, sizeof text), 0);
        EXPECT_EQ(s.GetPreviewImageSize(handle, &w, &h), 0);
        EXPECT_EQ(s.GetPreviewImage(handle, &pixel), 0);
        EXPECT_EQ(s.GetRenderIdent(handle, 1), 0u);
        EXPECT_EQ(s.CloseAndSaveLibrary(handle), 0);
        EXPECT_EQ(s.GetSizeAsPythonScript(handle), 0);
        // Every refused call prints "no open library".
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("no open library"));
    }
    // The calls on neighbouring bad handles, including a close of other + 1, left the live handle
    // open.
    EXPECT_EQ(s.GetLibraryType(other), CVN_LIBRARY_MATERIAL);
    s.CloseLibrary(other);
    s.CloseLibrary(reused);
}

// A slot is given out again after its object closes, each time with a new generation; the
// generation count never wraps round to one a stale handle still carries.
TEST_F(LibraryTest, AStaleHandleStaysRefusedHoweverOftenItsSlotIsReused) {
    const std::string file = folder.File("reused.cvmat");
    // CreateLibrary writes nothing until a save, so closing without saving leaves the path free.
    // That lets the same file be created again in each of the 8192 rounds.
    const CvnLibrary first = s.CreateLibrary(file.c_str(), "matte");
    ASSERT_NE(first, 0u);
    ASSERT_EQ(s.CloseLibrary(first), 1);
    int sameHandle = 0;
    // The loop runs 2 * 4096 create and close cycles, and none of them may hand back the first
    // handle.
    for (int i = 0; i < 2 * 4096; ++i) {
        const CvnLibrary again = s.CreateLibrary(file.c_str(), "matte");
        ASSERT_NE(again, 0u);
        sameHandle += again == first;
        ASSERT_EQ(s.CloseLibrary(again), 1);
    }
    EXPECT_EQ(sameHandle, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.GetLibraryType(first), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("no open library"));
}

TEST_F(LibraryTest, NullPointersFailWithoutACrash) {
    const CvnLibrary library = Open(path);
    testing::internal::CaptureStderr();
    int32_t w = 0;
    EXPECT_EQ(s.OpenLibrary(nullptr), 0u);
    EXPECT_EQ(s.SearchParameter(library, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // A name with all output pointers null still returns 1, so every output of SearchParameter is
    // optional.
    EXPECT_EQ(s.SearchParameter(library, "Color", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(s.GetPreviewImageSize(library, &w, nullptr), 0);
    EXPECT_EQ(s.GetPreviewImage(library, nullptr), 0);
    // A null text buffer makes a rough entry fail with a non-zero value.
    EXPECT_NE(s.GetRoughColor(library, 1, nullptr, 10), 0);
    EXPECT_EQ(s.GetNextParameter(library, nullptr, 10), 0);
    EXPECT_EQ(s.SetLibraryIDName(library, nullptr), 0);
    EXPECT_EQ(s.CreateLibrary(nullptr, "plastic"), 0u);
    EXPECT_EQ(s.SetPreviewImage(library, 1, 1, nullptr), 0);
    EXPECT_EQ(s.SetCorvanePath(nullptr), 0);
    EXPECT_EQ(s.SelectRoot(nullptr), 0);
    EXPECT_EQ(s.RegistLfClassComponent(nullptr, "material"), 0);
    // A null buffer gives 1, the same result as a size of 0 gives in ServiceEntries.
    EXPECT_EQ(s.GetAPIProperty(0, nullptr, 10), 1);
    testing::internal::GetCapturedStderr();
    s.CloseLibrary(library);
}

TEST_F(LibraryTest, WalksParametersAndData) {
    const CvnLibrary library = Open(path);
    char name[64];
    std::vector<std::string> names;
    // PrepareGetParameter rewinds the walk. GetNextParameter then returns 1 for each name in the
    // file's order. When the names run out, it leaves the buffer empty.
    ASSERT_EQ(s.PrepareGetParameter(library), 1);
    while (s.GetNextParameter(library, name, sizeof name) == 1) names.push_back(name);
    EXPECT_THAT(names, ::testing::ElementsAre("Color", "Shine"));
    EXPECT_STREQ(name, "");

    // The value is assigned before the walk. The records therefore come from the handle's current
    // values, with the comma already turned into a point, and not from the file on disk.
    s.AssignParameterValue(library, "Shine", "@flt", "0,75");
    std::vector<std::string> records;
    char line[256];
    ASSERT_EQ(s.PrepareGetData(library), 1);
    while (s.GetNextDataAsString(library, line, sizeof line) == 1) records.push_back(line);
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records.front(), "corvane-material 1");
    EXPECT_EQ(records[1], "name: Test Plastic");
    EXPECT_THAT(records, ::testing::Contains("value: 0.75"));
    EXPECT_EQ(records.back(), "specular: 0.5");
    s.CloseLibrary(library);
}

TEST_F(LibraryTest, PythonScriptDumpsTheMaterial) {
    const CvnLibrary library = Open(path);
    // The size counts the terminating zero: the script's length plus one equals it.
    const int32_t size = s.GetSizeAsPythonScript(library);
    ASSERT_GT(size, 1);
    std::vector<char> script(size);
    EXPECT_EQ(s.GetDataAsPythonScript(library, script.data(), size), 1);
    EXPECT_EQ(std::strlen(script.data()) + 1, static_cast<size_t>(size));
    EXPECT_THAT(script.data(), HasSubstr("\"name\": \"Test Plastic\""));
    EXPECT_THAT(script.data(), HasSubstr("{\"name\": \"Color\", \"type\": \"@vc3\", \"value\": \"0.8 0.1 0.1\""));
    testing::internal::CaptureStderr();
    // A buffer one byte short returns 0 but still writes what fits. That is size - 2 characters
    // plus the zero.
    EXPECT_EQ(s.GetDataAsPythonScript(library, script.data(), size - 1), 0); // cut
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::strlen(script.data()), static_cast<size_t>(size - 2));
    s.CloseLibrary(library);
}

TEST_F(LibraryTest, PreviewRoundTripsThroughSaveWithItsByteOrder) {
    const std::string file = folder.File("new.cvmat");
    const CvnLibrary created = s.CreateLibrary(file.c_str(), "metal");
    ASSERT_NE(created, 0u);
    // A new material exists only on its handle until it is saved.
    EXPECT_FALSE(std::filesystem::exists(file)); // written only when saved
    // Top row: red, green; bottom row: blue, half-transparent white.
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    ASSERT_EQ(s.SetPreviewImage(created, 2, 2, pixels), 1);
    ASSERT_EQ(s.SetLibraryIDName(created, "Fresh Metal"), 1);
    // Saving also closes the handle. The image is written as previews/new.png, named after the
    // file and not after the material name.
    ASSERT_EQ(s.CloseAndSaveLibrary(created), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.File("previews/new.png")));
    EXPECT_EQ(s.GetLibraryType(created), 0); // closed

    const CvnLibrary library = Open(file);
    // 0.8 0.8 0.8 is the Color a new metal material starts with.
    EXPECT_EQ(Search(library, "Color").value, "0.8 0.8 0.8");
    char text[64];
    s.GetLibraryOperator(library, text, sizeof text);
    EXPECT_STREQ(text, "metal");
    int32_t w = 0, h = 0;
    ASSERT_EQ(s.GetPreviewImageSize(library, &w, &h), 1);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    uint32_t read[4] = {};
    ASSERT_EQ(s.GetPreviewImage(library, read), 1);
    // All four pixels come back unchanged, including the 0x80 alpha of the last one.
    EXPECT_EQ(std::vector<uint32_t>(read, read + 4), std::vector<uint32_t>(pixels, pixels + 4));
    const auto* bytes = reinterpret_cast<const unsigned char*>(read);
    // In memory, the first pixel 0xFFFF0000 reads as bytes 0, 0, 255, 255 on a little-endian host,
    // which is blue, green, red, alpha.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0, 0, 255, 255})); // B G R A
    s.CloseLibrary(library);
    EXPECT_THAT(ReadAll(file), HasSubstr("name: Fresh Metal\npreview: previews/new.png\n"));
}

// A save through the entries changes the values it was asked to and keeps every other byte
// of the file: its comments, its blank lines and its line ends.
TEST_F(LibraryTest, ASaveKeepsEveryByteButTheValuesItChanges) {
    std::string original = std::string(kPlasticText);
    // The note line and the blank line are placed before the Shine parameter. Then every line
    // ending is turned into CRLF.
    original.insert(original.find("parameter Shine"), "# kept: a note of the owner's\n\n");
    std::string crlf;
    for (char c : original) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string file = folder.Write("noted.cvmat", crlf);
    const CvnLibrary library = Open(file);
    ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "0.2 0.3 0.4"), 1);
    ASSERT_EQ(s.SetLibraryIDName(library, "Noted Plastic"), 1);
    const uint32_t pixel = 0xFF00FF00u;
    ASSERT_EQ(s.SetPreviewImage(library, 1, 1, &pixel), 1);
    ASSERT_EQ(s.CloseAndSaveLibrary(library), 1);

    std::string expected = crlf;
    // The expected file is the CRLF text with only the color value and the name replaced. The
    // preview line stays previews/test.png because no image was there before.
    expected.replace(expected.find("0.8 0.1 0.1"), 11, "0.2 0.3 0.4");
    expected.replace(expected.find("Test Plastic"), 12, "Noted Plastic");
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_TRUE(std::filesystem::exists(folder.File("previews/test.png")));
}

// A preview path that leads out of the folder, or where no file can be (a part longer than
// a file name may be, a folder standing there, no file name at its end), is replaced by
// previews/<file name>.png when the image is saved.
TEST_F(LibraryTest, APreviewIsSavedInsideTheMaterialsFolderWhereAFileCanBe) {
    std::filesystem::create_directories(folder.File("inner/previews"));
    // The five paths cover the cases in the comment above. "../outside.png" leads up and out of
    // the folder. The 300-character name is too long for a file name. "previews" is the folder
    // made just above. "." and "x/.." have no file name at their end.
    for (const std::string& preview : {std::string("../outside.png"), "previews/" + std::string(300, 'x') + ".png",
                                       std::string("previews"), std::string("."), std::string("x/..")}) {
        SCOPED_TRACE(preview);
        std::string text = ReadAll(path);
        // The replaced text, "previews/test.png", is 17 characters long.
        text.replace(text.find("previews/test.png"), 17, preview);
        const std::string file = folder.Write("inner/m.cvmat", text);
        const CvnLibrary library = Open(file);
        const uint32_t pixel = 0xFF00FF00u;
        ASSERT_EQ(s.SetPreviewImage(library, 1, 1, &pixel), 1);
        ASSERT_EQ(s.CloseAndSaveLibrary(library), 1);
        EXPECT_FALSE(std::filesystem::exists(folder.File("outside.png")));
        EXPECT_TRUE(std::filesystem::exists(folder.File("inner/previews/m.png")));
        EXPECT_THAT(ReadAll(file), HasSubstr("preview: previews/m.png\n"));
        // The image is removed so each case starts without one. An image already there would make
        // the save choose the other of its two names, as the test further down shows.
        std::filesystem::remove(folder.File("inner/previews/m.png"));
    }
}

TEST_F(LibraryTest, NoPreviewOrABrokenOneIsNotReady) {
    int32_t w = -1, h = -1;
    const CvnLibrary library = Open(path); // names previews/test.png, which is not there
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.GetPreviewImageSize(library, &w, &h), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("no such image"));
    // A failed size request leaves the outputs untouched.
    EXPECT_EQ(w, -1);
    s.CloseLibrary(library);

    folder.Write("previews/test.png", "not a png at all");
    const CvnLibrary broken = Open(path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.GetPreviewImageSize(broken, &w, &h), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("cannot read the image"));
    s.CloseLibrary(broken);

    std::string text = ReadAll(path);
    // The erased line, "preview: previews/test.png\n", is 9 + 17 + 1 = 27 characters.
    text.erase(text.find("preview: previews/test.png\n"), 27);
    const CvnLibrary without = Open(folder.Write("nopreview.cvmat", text));
    EXPECT_EQ(s.GetPreviewImageSize(without, &w, &h), 0);
    s.CloseLibrary(without);
}

TEST_F(LibraryTest, SaveRefusesToOverwriteAndCreateChecksItsInput) {
    testing::internal::CaptureStderr();
    // CreateLibrary refuses a file that already exists, an unknown renderer and a missing folder.
    // All three messages are captured and then checked together.
    EXPECT_EQ(s.CreateLibrary(path.c_str(), "plastic"), 0u);
    EXPECT_EQ(s.CreateLibrary(folder.File("x.cvmat").c_str(), "glass"), 0u);
    EXPECT_EQ(s.CreateLibrary(folder.File("no/such/folder/x.cvmat").c_str(), "matte"), 0u);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_THAT(error, HasSubstr("exists already"));
    EXPECT_THAT(error, HasSubstr("unknown renderer material \"glass\""));
    EXPECT_THAT(error, HasSubstr("no folder"));

    const CvnLibrary library = Open(path);
    const uint32_t pixel = 0xFF102030u;
    // A width of 0 is refused, and so is one as large as 5000. An empty name and a name spanning
    // two lines are also refused.
    EXPECT_EQ(s.SetPreviewImage(library, 0, 1, &pixel), 0);
    EXPECT_EQ(s.SetPreviewImage(library, 5000, 1, &pixel), 0);
    EXPECT_EQ(s.SetLibraryIDName(library, ""), 0);
    EXPECT_EQ(s.SetLibraryIDName(library, "two\nlines"), 0);
    s.CloseLibrary(library);
}

TEST_F(LibraryTest, SavingKeepsTheOldFileWhenTheWriteFails) {
    const std::string before = ReadAll(path);
    const CvnLibrary library = Open(path);
    ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "0 0 1"), 1);
    {
        // A file size limit below the material's size makes the write fail half-way. (The
        // message goes to standard error uncaptured: capturing it writes a file too.)
        FileSizeLimit limit(64);
        // The failed save returns 0, leaves the file unchanged and keeps the handle open with its
        // assigned value. Once the limit ends at the close of this block, the same handle saves
        // successfully.
        EXPECT_EQ(s.CloseAndSaveLibrary(library), 0);
    }
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(s.GetLibraryType(library), CVN_LIBRARY_MATERIAL);
    // Only the material is left in the folder, so no partly written temporary file remains.
    EXPECT_THAT(FolderEntries(folder.Path()), ElementsAre("test.cvmat")) << "nothing left behind";

    EXPECT_EQ(s.CloseAndSaveLibrary(library), 1);
    const CvnLibrary saved = Open(path);
    EXPECT_EQ(Search(saved, "Color").value, "0 0 1");
    s.CloseLibrary(saved);
}

// A save with a new preview replaces the pair whole: a failed one leaves the old material
// and the old image as they were, a good one names an image written under the other of two
// names and removes the one it replaced.
TEST_F(LibraryTest, ASaveChangesTheMaterialAndItsPreviewTogetherOrNot) {
    const std::string before = ReadAll(path);
    folder.Write("previews/test.png", "the old image");
    const uint32_t pixel = 0xFF00FF00u;
    const CvnLibrary library = Open(path);
    ASSERT_EQ(s.SetPreviewImage(library, 1, 1, &pixel), 1);
    {
        // Room for the image but not for the material file.
        FileSizeLimit limit(std::min<rlim_t>(before.size() - 1, 200));
        EXPECT_EQ(s.CloseAndSaveLibrary(library), 0);
    }
    // After the failed save, the material, the old image and the list of previews are all exactly
    // as they were.
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(ReadAll(folder.File("previews/test.png")), "the old image");
    EXPECT_THAT(FolderEntries(folder.File("previews")), ElementsAre("test.png"));

    // test.png is taken, so the new image goes to test.1.png. The material is pointed at it, and
    // the old test.png is removed.
    ASSERT_EQ(s.CloseAndSaveLibrary(library), 1);
    EXPECT_THAT(ReadAll(path), HasSubstr("preview: previews/test.1.png\n"));
    EXPECT_THAT(FolderEntries(folder.File("previews")), ElementsAre("test.1.png"));

    const CvnLibrary again = Open(path);
    ASSERT_EQ(s.SetPreviewImage(again, 1, 1, &pixel), 1);
    ASSERT_EQ(s.CloseAndSaveLibrary(again), 1);
    // With test.1.png now in use, the next save goes back to test.png and removes test.1.png.
    EXPECT_THAT(ReadAll(path), HasSubstr("preview: previews/test.png\n"));
    EXPECT_THAT(FolderEntries(folder.File("previews")), ElementsAre("test.png"));
    const CvnLibrary check = Open(path);
    int32_t w = 0, h = 0;
    EXPECT_EQ(s.GetPreviewImageSize(check, &w, &h), 1);
    s.CloseLibrary(check);
}

// Links planted in the material's folder, under the names the temporary files once had or
// as its previews folder, never lead a save to write anywhere else.
TEST_F(LibraryTest, SavingFollowsNoLinkPlantedBesideTheMaterial) {
    namespace fs = std::filesystem;
    TempFolder outside;
    const std::string victim = outside.Write("victim.txt", "keep me");
    const uint32_t pixel = 0xFF336699u;
    // Each case lists the links to plant, says whether previews/ itself is a link, and says
    // whether the save is expected to succeed.
    struct Case {
        const char* what;
        std::vector<std::string> links; // names in the material's folder, to the victim
        bool linkedPreviews;            // previews/ is a link to the outside folder
        bool saves;
    };
    const Case cases[] = {
        {"temporary names", {"test.cvmat.saving", "previews/test.png.saving"}, false, true},
        {"hidden names", {".test.cvmat.saving", "previews/.test.png.saving"}, false, true},
        {"the preview itself", {"previews/test.png"}, false, true},
        {"a linked previews folder", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder inside;
        const std::string file = inside.Write("test.cvmat", kPlasticText);
        // previews/ must exist before the links under it can be created, either as a real folder
        // or as the planted link.
        if (c.linkedPreviews) fs::create_directory_symlink(outside.Path(), inside.File("previews"));
        else fs::create_directory(inside.File("previews"));
        for (const auto& link : c.links) fs::create_symlink(victim, inside.File(link));

        const CvnLibrary library = Open(file);
        ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "0 0 1"), 1);
        ASSERT_EQ(s.SetPreviewImage(library, 1, 1, &pixel), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.CloseAndSaveLibrary(library), c.saves ? 1 : 0);
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadAll(victim), "keep me");
        EXPECT_THAT(FolderEntries(outside.Path()), ElementsAre("victim.txt"));
        // However the save went, the material path is still not a link.
        EXPECT_FALSE(fs::is_symlink(file));
        if (c.saves) {
            EXPECT_THAT(ReadAll(file), HasSubstr("value: 0 0 1"));
            // The preview path now holds a real file in place of the planted link, and that image
            // can be read back below.
            EXPECT_FALSE(fs::is_symlink(inside.File("previews/test.png")));
            int32_t w = 0, h = 0;
            const CvnLibrary saved = Open(file);
            EXPECT_EQ(s.GetPreviewImageSize(saved, &w, &h), 1);
            s.CloseLibrary(saved);
        } else {
            // With a linked previews folder the save is refused as a whole: the material file
            // stays as kPlasticText, and the handle remains open.
            EXPECT_THAT(error, HasSubstr("is a link or a file, not a folder"));
            EXPECT_EQ(ReadAll(file), kPlasticText);
            EXPECT_EQ(s.CloseLibrary(library), 1) << "the library stays open";
        }
    }
}

TEST_F(LibraryTest, SubLibrariesBelongToTheLibraryThatGaveThemOut) {
    folder.Write("red.cvmat", kPlasticText);
    // The Base parameter names red.cvmat, a path relative to coated.cvmat's own folder.
    const std::string file = folder.Write(
        "coated.cvmat",
        "corvane-material 1\nname: Coated\nparameter Base\n  type: @lib\n  value: red.cvmat\n"
        "parameter Color\n  type: @vc3\n  value: 1 1 1\nrender matte\n  color: =Color\n");
    const CvnLibrary library = Open(file);
    const Found base = Search(library, "Base", true);
    ASSERT_EQ(base.result, 1);
    EXPECT_EQ(base.type, "@lib");
    ASSERT_NE(base.sub, 0u);
    // Repeated searches return the same sub-library handle, so a sub-library is opened only once.
    EXPECT_EQ(Search(library, "Base", true).sub, base.sub); // the same one each time
    EXPECT_EQ(Search(base.sub, "Color").value, "0.8 0.1 0.1");
    EXPECT_EQ(Search(library, "Color", true).sub, 0u);
    testing::internal::CaptureStderr();
    // A sub-library cannot be closed on its own. It closes only together with the library that
    // gave it out.
    EXPECT_EQ(s.CloseLibrary(base.sub), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("closes with it"));

    // Pointing the parameter at another open library.
    const std::string otherFile = folder.Write("sub/other.cvmat", kPlasticText);
    const CvnLibrary other = Open(otherFile);
    EXPECT_EQ(s.AssignParameterLib(library, "Base", other), 1);
    // The value becomes other's path relative to library's folder, which is sub/other.cvmat.
    EXPECT_EQ(Search(library, "Base").value, "sub/other.cvmat");
    EXPECT_EQ(s.GetLibraryType(base.sub), 0); // the old sub-library went
    testing::internal::CaptureStderr();
    // Three assignments are refused: one to a parameter that is not a @lib, one making the library
    // its own sub-library, and one naming a handle that is not open.
    EXPECT_EQ(s.AssignParameterLib(library, "Color", other), 0);
    EXPECT_EQ(s.AssignParameterLib(library, "Base", library), 0);
    EXPECT_EQ(s.AssignParameterLib(library, "Base", 12345), 0);
    testing::internal::GetCapturedStderr();

    const CvnLibrary newSub = Search(library, "Base", true).sub;
    ASSERT_NE(newSub, 0u);
    s.CloseLibrary(library);
    // Closing the library also closed the sub-library it had given out for the new value.
    EXPECT_EQ(s.GetLibraryType(newSub), 0);
    EXPECT_EQ(s.GetLibraryType(other), CVN_LIBRARY_MATERIAL); // not given out by library
    s.CloseLibrary(other);
}

TEST_F(LibraryTest, RegisteredClassesBecomeKindsOfMaterial) {
    EXPECT_EQ(s.RegistLfClassComponent("velvet", "material"), 1);
    EXPECT_EQ(s.AddParameterToLfClassComponent("velvet", "color", "@vc3", "0.5 0.1 0.2"), 1);
    // A null default is accepted for a parameter.
    EXPECT_EQ(s.AddParameterToLfClassComponent("velvet", "sheen", "@flt", nullptr), 1);
    EXPECT_EQ(s.RegistParameterPin("velvet", "color", "@vc3"), 1);
    EXPECT_EQ(s.RegistParameterPin("velvet", "sheen", "@flt"), 1);
    testing::internal::CaptureStderr();
    // Seven registrations are refused. They are a known class under a different category, a name
    // with a space, an unknown class, a @lib parameter, a non-number default for a @flt, a pin
    // whose type differs from its parameter, and a pin for an unknown parameter.
    EXPECT_EQ(s.RegistLfClassComponent("velvet", "light"), 0);
    EXPECT_EQ(s.RegistLfClassComponent("two words", "material"), 0);
    EXPECT_EQ(s.AddParameterToLfClassComponent("nothing", "color", "@vc3", ""), 0);
    EXPECT_EQ(s.AddParameterToLfClassComponent("velvet", "pile", "@lib", ""), 0);
    EXPECT_EQ(s.AddParameterToLfClassComponent("velvet", "pile", "@flt", "thick"), 0);
    EXPECT_EQ(s.RegistParameterPin("velvet", "sheen", "@vc3"), 0);
    EXPECT_EQ(s.RegistParameterPin("velvet", "pile", "@flt"), 0);
    testing::internal::GetCapturedStderr();

    const std::string file = folder.File("velvet.cvmat");
    const CvnLibrary library = s.CreateLibrary(file.c_str(), "velvet");
    ASSERT_NE(library, 0u);
    // The registered parameters "color" and "sheen" appear on the material as Color and Sheen,
    // which FindParameter matches exactly. Color starts with the registered default.
    EXPECT_EQ(Search(library, "Color").value, "0.5 0.1 0.2");
    EXPECT_EQ(Search(library, "Sheen").type, "@flt");
    ASSERT_EQ(s.CloseAndSaveLibrary(library), 1);
    const CvnLibrary reopened = Open(file);
    char kind[32];
    s.GetLibraryOperator(reopened, kind, sizeof kind);
    EXPECT_STREQ(kind, "velvet");
    s.CloseLibrary(reopened);
}

TEST_F(LibraryTest, EstablishedNamesAndTheRootFindFiles) {
    // A registered name works in place of a path when opening.
    EXPECT_EQ(s.RegistEstablishedLibraryComponent("House Red", path.c_str()), 1);
    const CvnLibrary named = Open("House Red");
    EXPECT_EQ(Search(named, "Color").result, 1);
    s.CloseLibrary(named);
    testing::internal::CaptureStderr();
    // The file holding only "x" is refused at registration. SelectRoot refuses a folder that does
    // not exist.
    EXPECT_EQ(s.RegistEstablishedLibraryComponent("Broken", folder.Write("b.cvmat", "x").c_str()), 0);
    EXPECT_EQ(s.SelectRoot(folder.File("missing").c_str()), 0);
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(s.SelectRoot(folder.Path().c_str()), 1);
    char root[512];
    // GetRoot returns 0 on success.
    EXPECT_EQ(s.GetRoot(root, sizeof root), 0);
    EXPECT_EQ(std::string(root), folder.Path().string());
    // With a root selected, a bare file name is opened from that folder.
    const CvnLibrary relative = Open("test.cvmat");
    s.CloseLibrary(relative);
    // An empty root clears the setting, and GetRoot then reports an empty string.
    ASSERT_EQ(s.SelectRoot(""), 1);
    EXPECT_EQ(s.GetRoot(root, sizeof root), 0);
    EXPECT_STREQ(root, "");
}

TEST_F(LibraryTest, ServiceEntries) {
    EXPECT_EQ(s.SetApplicationHandle(0), 1);
    EXPECT_EQ(s.SetCorvanePath(folder.Path().c_str()), 1);
    char text[256];
    EXPECT_EQ(s.GetAPIProperty(CVN_PROPERTY_API_VERSION, text, sizeof text), 0);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(s.GetAPIProperty(CVN_PROPERTY_SERVICE_FOLDER, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), folder.Path().string());
    EXPECT_EQ(s.GetAPIProperty(CVN_PROPERTY_MATERIAL_EXTENSION, text, sizeof text), 0);
    EXPECT_STREQ(text, ".cvmat");
    text[0] = '#';
    // A size of 0 returns 1 and leaves the buffer untouched.
    EXPECT_EQ(s.GetAPIProperty(CVN_PROPERTY_API_VERSION, text, 0), 1);
    EXPECT_EQ(text[0], '#');
    testing::internal::CaptureStderr();
    // An unknown property returns 2 and empties the buffer. SetCorvanePath refuses a folder that
    // does not exist.
    EXPECT_EQ(s.GetAPIProperty(99, text, sizeof text), 2);
    EXPECT_EQ(s.SetCorvanePath(folder.File("missing").c_str()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(text, "");
}

TEST_F(LibraryTest, RenderIdentWithoutARendererFailsCleanly) {
    const CvnLibrary library = Open(path);
    testing::internal::CaptureStderr();
    // With no renderer loaded, GetRenderIdent returns 0 and prints the reason.
    EXPECT_EQ(s.GetRenderIdent(library, 1), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("no renderer is loaded"));
    s.CloseLibrary(library);
}

} // namespace
