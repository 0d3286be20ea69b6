/*
 * Checks the library wrapper and the free ReadPreviewImage against the fake service by the calls
 * the fake records as text: which entries are called, with what handle and arguments, and in what
 * order. Each fixture test sets its Fake() knobs (handles, results, texts, the name of an entry to
 * throw in) before the wrapper is built, because building one from a path already records an
 * OpenLibrary. Two further groups run with the optional entries absent and with the service
 * unloaded, where the wrapper must call nothing at all.
 */
#include "corvane/CVNLibrary.h"

#include "CorvaneTestSupport.h"

#include <QColor>
#include <QImage>

#include <gmock/gmock.h>
#include <stdexcept>

using testing::ElementsAre;

namespace {

class LibraryTest : public FakeServiceTest {};

// A library built from a path owns the fake's handle 11 and closes it at scope end. With the fake
// giving handle 0, the unopened library closes nothing. An attached handle, 5 or 0, is never
// closed. That is why the record holds just one CloseLibrary.
TEST_F(LibraryTest, OwnedLibraryIsClosedAttachedOneIsNot) {
    {
        TCVNLibrary library("/m/brick.cvn");
        EXPECT_EQ(library.Handle(), 11u);
        EXPECT_FALSE(library.Attached());
    }
    Fake().libraryHandle = 0;
    { TCVNLibrary unopened("/m/missing.cvn"); }
    {
        TCVNLibrary attached("/m/brick.cvn");
        attached.AttachHandle(5);
        EXPECT_EQ(attached.Handle(), 5u);
        EXPECT_TRUE(attached.Attached());
        TCVNLibrary zero;
        zero.AttachHandle(0);
    }
    EXPECT_THAT(Fake().Texts(), ElementsAre("OpenLibrary /m/brick.cvn", "CloseLibrary 11",
                                            "OpenLibrary /m/missing.cvn",
                                            "OpenLibrary /m/brick.cvn"));
}

class StubProxy : public TLfSceneProxy {
public:
    uint32_t GetHandle() override { return 33; }
};

// Both calls pass the library's handle 11 first, and GetRenderIdent also passes the proxy's
// GetHandle (33). calls[0] is the constructor's OpenLibrary, so the two calls under test sit at 1
// and 2.
TEST_F(LibraryTest, RenderIdentAndParameterValuesGoThroughTheHandle) {
    TCVNLibrary library("/m/brick.cvn");
    StubProxy proxy;
    library.AssignParameterValue("Color", "@vc3", "1.0 0.500 0");
    EXPECT_EQ(library.GetRenderIdent(proxy), 21u);
    EXPECT_EQ(Fake().calls[1].Text(), "AssignParameterValue 11 Color @vc3 1.0 0.500 0");
    EXPECT_EQ(Fake().calls[2].Text(), "GetRenderIdent 11 33");
}

TEST_F(LibraryTest, SearchParameterFillsTheTextsWhateverTheResult) {
    // Each case gives the fake's result and sub-library handle, whether a sub object is passed,
    // and the handle it should end with. The sub object gets a handle only when one is passed and
    // the fake gives a non-zero one (the third case, 9). Result 1 or 2 comes back unchanged.
    struct Case {
        int32_t result;
        uint32_t sub;
        bool giveObject;
        uint32_t objectHandle; // afterwards
    } cases[] = {{1, 0, false, 0}, {1, 9, false, 0}, {0, 9, true, 9}, {2, 0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.sub << " " << c.giveObject);
        Fake().searchResult = c.result;
        Fake().subLibrary = c.sub;
        Fake().searchTexts[0] = "@vc3";
        TCVNLibrary library("/m/brick.cvn");
        TCVNLibrary sub;
        std::string type = "old", value = "old", description = "old";
        EXPECT_EQ(library.SearchParameter("Color", type, value, description,
                                          c.giveObject ? &sub : nullptr),
                  c.result);
        // The old texts are replaced in every case, including result 0 and result 2. The type
        // comes from searchTexts[0], and the value and description are what the fake writes
        // otherwise.
        EXPECT_EQ(type, "@vc3");
        EXPECT_EQ(value, "1 1 1");
        EXPECT_EQ(description, "Color");
        EXPECT_EQ(sub.Handle(), c.objectHandle);
        EXPECT_EQ(sub.Attached(), c.objectHandle != 0);
        // The library, the name, and the sub-library handle and spare value preset to 0.
        EXPECT_EQ(Fake().Last("SearchParameter")->Text(), "SearchParameter 11 Color 0 0");
    }
}

// The fake writes 70000, 70000 and 300 characters. The texts come back cut to 65535, 65535 and
// 255, the full size of each buffer.
TEST_F(LibraryTest, SearchParameterBuffersHoldTheirFullSizes) {
    Fake().searchTexts[0] = std::string(70000, 't');
    Fake().searchTexts[1] = std::string(70000, 'v');
    Fake().searchTexts[2] = std::string(300, 'd');
    TCVNLibrary library("/m/brick.cvn");
    std::string type, value, description;
    library.SearchParameter("Color", type, value, description);
    EXPECT_EQ(type.size(), 65535u);
    EXPECT_EQ(value.size(), 65535u);
    EXPECT_EQ(description.size(), 255u);
}

// With the fake throwing inside SearchParameter, the error passes out as std::runtime_error and t,
// v and d survive, so the texts are assigned only after the call returns.
TEST_F(LibraryTest, SearchParameterErrorLeavesTheTextsAndPassesOn) {
    Fake().throwIn = "SearchParameter";
    TCVNLibrary library("/m/brick.cvn");
    std::string type = "t", value = "v", description = "d";
    EXPECT_THROW(library.SearchParameter("Color", type, value, description), std::runtime_error);
    EXPECT_EQ(type + value + description, "tvd");
}

// When the fake leaves the buffers unwritten, the texts come out empty rather than keeping t, v
// and d.
TEST_F(LibraryTest, UnwrittenBuffersReadAsEmptyTexts) {
    Fake().searchWrites = false;
    TCVNLibrary library("/m/brick.cvn");
    std::string type = "t", value = "v", description = "d";
    library.SearchParameter("Color", type, value, description);
    EXPECT_EQ(type + value + description, "");
}

// ---- preview image ----

ui::TBitmap MarkedBitmap() {
    // A 3 x 1 bitmap in device format with one known pixel, so ExpectMarked can show that a
    // refused preview left the bitmap as it was.
    ui::TBitmap bitmap;
    bitmap.SetSize(3, 1);
    bitmap.ScanLine(0)[2] = 0x12345678;
    return bitmap;
}

void ExpectMarked(const ui::TBitmap& bitmap) {
    EXPECT_EQ(bitmap.PixelFormat(), ui::pfDevice);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 1);
    EXPECT_EQ(bitmap.ScanLine(0)[2], 0x12345678u);
}

// The cases are a size result of 0 or 2 instead of 1, a negative width or height, and the sizes
// 32768 x 16384, 65536 x 65536 and INT32_MAX x 2. For each, ReadPreviewImage gives false, the mark
// survives and GetPreviewImage is never called.
TEST_F(LibraryTest, PreviewImageIsRefusedWithoutAReadyImageOrWithABadSize) {
    struct Case {
        int32_t result, width, height;
    } cases[] = {{0, 2, 2},  {2, 2, 2},      {1, -1, 2},     {1, 2, -1},
                 {1, 32768, 16384}, {1, 65536, 65536}, {1, INT32_MAX, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.width << "x" << c.height);
        Fake().previewSizeResult = c.result;
        Fake().previewWidth = c.width;
        Fake().previewHeight = c.height;
        Fake().calls.clear();
        ui::TBitmap bitmap = MarkedBitmap();
        EXPECT_FALSE(ReadPreviewImage(11, bitmap));
        ExpectMarked(bitmap);
        EXPECT_EQ(Fake().Count("GetPreviewImage"), 0);
    }
}

// Two rows of two pixels come back in a 32-bit bitmap, each uint32 unchanged and rows in the given
// order. Read as blue, green, red bytes, 0x00FF0000 is pure red, which QImage reports at (0, 1).
TEST_F(LibraryTest, PreviewRowsAreCopiedBitForBit) {
    Fake().previewWidth = 2;
    Fake().previewHeight = 2;
    // Bytes blue, green, red, fourth: p2 is pure red, p3 carries a fourth byte.
    Fake().previewPixels = {0x00000001, 0x00000002, 0x00FF0000, 0x7F00FF00};
    TCVNLibrary library("/m/brick.cvn");
    ui::TBitmap bitmap = MarkedBitmap();
    ASSERT_TRUE(library.ReadPreviewImage(bitmap));
    EXPECT_EQ(bitmap.PixelFormat(), ui::pf32bit);
    ASSERT_EQ(bitmap.Width(), 2);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_THAT(std::vector<uint32_t>(bitmap.ScanLine(0), bitmap.ScanLine(0) + 2),
                ElementsAre(0x00000001u, 0x00000002u));
    EXPECT_THAT(std::vector<uint32_t>(bitmap.ScanLine(1), bitmap.ScanLine(1) + 2),
                ElementsAre(0x00FF0000u, 0x7F00FF00u));
    EXPECT_EQ(bitmap.ToImage().pixelColor(0, 1), QColor(255, 0, 0));
    EXPECT_EQ(Fake().Last("GetPreviewImage")->Text(), "GetPreviewImage 11");
}

// A height of 0 is accepted, unlike a negative one. The result is true and the bitmap becomes
// 32-bit, 5 wide and 0 high, with the mark gone.
TEST_F(LibraryTest, PreviewOfHeightZeroIsAnEmptyBitmapOfThatWidth) {
    Fake().previewWidth = 5;
    Fake().previewHeight = 0;
    ui::TBitmap bitmap = MarkedBitmap();
    EXPECT_TRUE(ReadPreviewImage(11, bitmap));
    EXPECT_EQ(bitmap.PixelFormat(), ui::pf32bit);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 0);
}

// A throw in GetPreviewImage after a valid 2 x 2 size becomes false instead of passing on, unlike
// a throw in SearchParameter.
TEST_F(LibraryTest, PreviewFailureAfterTheSizeGivesFalse) {
    Fake().previewWidth = 2;
    Fake().previewHeight = 2;
    Fake().throwIn = "GetPreviewImage";
    ui::TBitmap bitmap;
    EXPECT_FALSE(ReadPreviewImage(11, bitmap));
}

class LibraryWithoutOptionalEntries : public FakeServiceTest {
protected:
    LibraryWithoutOptionalEntries() : FakeServiceTest(TAVREL_FAKE_CORVANE_NO_OPTIONAL) {}
};

// With the search entry absent, SearchParameter gives 0 without an error, empties the texts and
// leaves the sub object at handle 0.
TEST_F(LibraryWithoutOptionalEntries, SearchGivesZeroAndEmptyTexts) {
    TCVNLibrary library("/m/brick.cvn");
    TCVNLibrary sub;
    std::string type = "t", value = "v", description = "d";
    EXPECT_EQ(library.SearchParameter("Color", type, value, description, &sub), 0);
    EXPECT_EQ(type + value + description, "");
    EXPECT_EQ(sub.Handle(), 0u);
}

// The service was loaded and given up; its module stays mapped, by the test, with its record.
TEST(LibraryWithoutService, CallsNothing) {
    fake_cvn::FakeCorvaneModule fake(std::string(TAVREL_FAKE_CORVANE_COMPLETE) + "CorvaneLib.dll");
    ASSERT_TRUE(fake.Loaded());
    LoadCorvaneLibrary(TAVREL_FAKE_CORVANE_COMPLETE);
    UnloadCorvaneLibrary();
    ASSERT_FALSE(CorvaneLibraryLoaded());
    // Drops the SetApplicationHandle and SetCorvanePath that loading recorded, so any call from
    // the wrapper below would be the only thing in the record.
    fake->calls.clear();
    {
        TCVNLibrary library("/m/brick.cvn");
        EXPECT_EQ(library.Handle(), 0u);
        StubProxy proxy;
        EXPECT_EQ(library.GetRenderIdent(proxy), 0u);
        library.AssignParameterValue("Color", "@vc3", "1 1 1");
        std::string a, b, c;
        EXPECT_EQ(library.SearchParameter("Color", a, b, c), 0);
        ui::TBitmap bitmap;
        EXPECT_FALSE(library.ReadPreviewImage(bitmap));
        library.AttachHandle(4); // attached: nothing to close either
    }
    // Opening, render ident, assignment, search, preview and the end of scope all left the
    // unloaded service alone.
    EXPECT_THAT(fake->Texts(), testing::IsEmpty());
}

} // namespace
