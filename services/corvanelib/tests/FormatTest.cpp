// The material file format, read through OpenLibrary.
#include "Service.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

// One refused file: the label shown by SCOPED_TRACE, the whole file text, and a fragment the error
// must contain.
struct BadFile {
    const char* label;
    std::string text;
    const char* message; // part of what standard error must say
};

// Returned by value, so each case edits its own copy of the good file.
std::string Plastic() { return kPlasticText; }

// Replaces the first occurrence only. When from is missing, the EXPECT fails and the text comes
// back unchanged; the case then also fails because the unchanged file opens.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(Format, MalformedFilesAreRefusedWithTheLineAndReason) {
    // Each case breaks the good file in one way, and a fragment that begins with "line N" also
    // checks the reported line. "key twice" turns rough-map into a second rough-color. "cut short
    // in a line" keeps three characters past the start of "value: 0.8", so the file ends in "val"
    // with no colon. The zero-byte text is built with length 11 (7 + 1 + 3), because a plain
    // literal would stop at the zero.
    const std::vector<BadFile> cases = {
        {"empty", "", "empty"},
        {"comments only", "# nothing\n\n", "empty"},
        {"wrong magic", Replace(Plastic(), "corvane-material 1", "corvane-materal 1"),
         "line 2: not a material file"},
        {"newer version", Replace(Plastic(), "corvane-material 1", "corvane-material 2"),
         "newer than this service reads"},
        {"bad version", Replace(Plastic(), "corvane-material 1", "corvane-material x"),
         "bad format version"},
        {"no name", Replace(Plastic(), "name: Test Plastic\n", ""), "has no name"},
        {"unknown header key", Replace(Plastic(), "rough-map: none", "rough-mop: none"),
         "line 6: unknown key \"rough-mop\""},
        {"key twice", Replace(Plastic(), "rough-map: none", "rough-color: again"),
         "\"rough-color\" given twice"},
        {"line without colon", Replace(Plastic(), "rough-map: none", "rough-map none"),
         "line 6: expected \"key: value\""},
        {"parameter without type", Replace(Plastic(), "  type: @flt\n", ""), "has no type"},
        {"parameter without value", Replace(Plastic(), "  value: 0.25\n", ""), "has no value"},
        {"unknown type tag", Replace(Plastic(), "@flt", "@float"), "unknown type tag \"@float\""},
        {"vector of two", Replace(Plastic(), "0.8 0.1 0.1", "0.8 0.1"),
         "is not three numbers"},
        {"not a number", Replace(Plastic(), "value: 0.25", "value: shiny"), "is not a number"},
        {"two decimal marks", Replace(Plastic(), "value: 0.25", "value: 0.2,5"),
         "is not a number"},
        {"bad range", Replace(Plastic(), "range: 0 1", "range: 1 0"), "a range is two numbers"},
        {"parameter twice", Replace(Plastic(), "parameter Shine", "parameter Color"),
         "parameter \"Color\" given twice"},
        {"cut short before render",
         Plastic().substr(0, Plastic().find("render plastic")), "no render block"},
        {"cut short in a line", Plastic().substr(0, Plastic().find("value: 0.8") + 3),
         "expected \"key: value\""},
        {"two render blocks", Plastic() + "render matte\n  color: 1 1 1\n",
         "only one render block"},
        {"unknown renderer material", Replace(Plastic(), "render plastic", "render glass"),
         "unknown renderer material \"glass\""},
        {"unknown argument", Replace(Plastic(), "specular: 0.5", "shininess: 0.5"),
         "takes no argument \"shininess\""},
        {"argument twice", Replace(Plastic(), "specular: 0.5", "roughness: 0.5"),
         "\"roughness\" given twice"},
        {"reference to nothing", Replace(Plastic(), "=Color", "=Colour"),
         "refers to no parameter"},
        {"reference of the wrong type", Replace(Plastic(), "color: =Color", "color: =Shine"),
         "\"color\" takes @vc3"},
        {"required argument missing", Replace(Plastic(), "  color: =Color\n", ""),
         "needs the argument \"color\""},
        {"bad literal", Replace(Plastic(), "specular: 0.5", "specular: high"),
         "is not a number"},
        {"zero byte", Replace(Plastic(), "testing red", std::string("testing\0red", 11)),
         "zero byte"},
        {"control character", Replace(Plastic(), "testing red", "testing\x01red"),
         "control character"},
    };
    // The service is one shared instance for all tests.
    Service& s = Service::Get();
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case overwrites the same bad.cvmat, so the path that every message must name is the
        // same.
        const std::string path = folder.Write("bad.cvmat", c.text);
        // Refusals are reported on standard error. It is captured around the open call alone, so
        // each case reads only its own message, which must give both the reason and the file's
        // path.
        testing::internal::CaptureStderr();
        const CvnLibrary library = s.OpenLibrary(path.c_str());
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(library, 0u);
        EXPECT_THAT(error, HasSubstr(c.message));
        EXPECT_THAT(error, HasSubstr(path));
        // A case the service wrongly accepts is still closed, so later cases and tests do not
        // inherit an open library.
        if (library) s.CloseLibrary(library);
    }
}

TEST(Format, FilesThatAreNotThereOrTooLargeAreRefused) {
    Service& s = Service::Get();
    TempFolder folder;
    // A valid material followed by a comment line of 1 << 20 = 1,048,576 characters: the text
    // parses, so only its size can refuse it.
    const std::string big = folder.Write("big.cvmat", Plastic() + "# " + std::string(1 << 20, 'x'));
    // The folder itself stands for a path that exists but is not a file.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {{folder.File("missing.cvmat"), "no such file"},
                 {folder.Path().string(), "not a file"},
                 {big, "larger than"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.OpenLibrary(c.path.c_str()), 0u) << c.path;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
    }
}

TEST(Format, ToleratesLineEndsMarksAndLayoutThatPeopleWrite) {
    Service& s = Service::Get();
    TempFolder folder;
    std::string crlf;
    // Every line feed becomes a carriage return followed by a line feed, so every line of the file
    // ends in two bytes.
    for (char ch : Plastic()) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // These are variants the parser must accept: those line ends, extra bytes placed before the
    // text, and commas as decimal marks with a double space and a tab between numbers. They also
    // include a file with no final line end, and a minimal file with no blank lines, no
    // indentation and no space after any colon.
    const std::string variants[] = {
        crlf,
        "\xEF\xBB\xBF" + Plastic(),
        Replace(Plastic(), "0.8 0.1 0.1", "0,8  0,1\t0,1"),
        Plastic().substr(0, Plastic().size() - 1), // no final line end
        "corvane-material 1\nname:X\nparameter Color\ntype:@vc3\nvalue:1 1 1\nrender matte\ncolor:=Color",
    };
    for (const auto& text : variants) {
        // Each variant overwrites the same ok.cvmat.
        const std::string path = folder.Write("ok.cvmat", text);
        const CvnLibrary library = s.OpenLibrary(path.c_str());
        ASSERT_NE(library, 0u) << text;
        // The buffers are sized by the service's own constants so that the search can fill them.
        char type[CVN_SEARCH_TYPE_SIZE], value[CVN_SEARCH_VALUE_SIZE],
            description[CVN_SEARCH_DESCRIPTION_SIZE];
        // A result of 1 means Color was found. However its value is spelled in the file, the type
        // reads back as @vc3 and the value with a dot as its decimal mark.
        EXPECT_EQ(s.SearchParameter(library, "Color", type, value, description, nullptr, nullptr), 1);
        EXPECT_STREQ(type, "@vc3");
        // Values are kept with "." as their decimal mark.
        EXPECT_EQ(std::string(value).find(','), std::string::npos) << value;
        s.CloseLibrary(library);
    }
}

} // namespace
