/*
 * Checks the platform path helpers on tables of cases. Each row gives one path and what
 * ExtractFilePath, ExtractFileName, ChangeFileExt with .ini and IncludeTrailingPathDelimiter must
 * return for it. The native syntax splits only at a slash, so a Windows-style path stays one name.
 * WindowsCp932Paths splits at backslashes and after a drive colon, but not at a backslash that is
 * the second byte of a double-byte character, whose first bytes Cp932LeadByte picks.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace {
using namespace platform;

struct PathCase {
    const char* path;
    const char* folder;  // ExtractFilePath
    const char* name;    // ExtractFileName
    const char* ini;     // ChangeFileExt(path, ".ini")
    const char* trailed; // IncludeTrailingPathDelimiter
};

TEST(Paths, NativeTable) {
    // Only a dot in the last name counts, so the dotted folder a.b gives c no extension, and c.d.e
    // loses only .e. An empty path still gives .ini, and a lone slash once trailed.
    const PathCase cases[] = {
        {"/opt/tavrel/Tavrel", "/opt/tavrel/", "Tavrel", "/opt/tavrel/Tavrel.ini", "/opt/tavrel/Tavrel/"},
        {"Tavrel.exe", "", "Tavrel.exe", "Tavrel.ini", "Tavrel.exe/"},
        {"/a.b/c", "/a.b/", "c", "/a.b/c.ini", "/a.b/c/"},
        {"/a.b/c.d.e", "/a.b/", "c.d.e", "/a.b/c.d.ini", "/a.b/c.d.e/"},
        {"/lib/", "/lib/", "", "/lib/.ini", "/lib/"},
        {"/", "/", "", "/.ini", "/"},
        {"", "", "", ".ini", "/"},
        {"C:\\x\\y.mat", "", "C:\\x\\y.mat", "C:\\x\\y.ini", "C:\\x\\y.mat/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ChangeFileExt(c.path, ".ini"), c.ini);
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.path), c.trailed);
    }
}

// Code page 932: 0x95 0x5C is one character whose second byte looks like a backslash.
TEST(Paths, Cp932SecondByteIsNeverASeparator) {
    const PathSyntax& w = WindowsCp932Paths;
    // The colon ends the folder in C:name, and a dotted folder b.c gives d no extension.
    const PathCase cases[] = {
        {"C:\\\x95\x5C", "C:\\", "\x95\x5C", "C:\\\x95\x5C.ini", "C:\\\x95\x5C\\"},
        {"C:\\\x95\x5C\\file.mat", "C:\\\x95\x5C\\", "file.mat", "C:\\\x95\x5C\\file.ini",
         "C:\\\x95\x5C\\file.mat\\"},
        {"C:\\", "C:\\", "", "C:\\.ini", "C:\\"},
        {"C:name", "C:", "name", "C:name.ini", "C:name\\"},
        {"a\\b.c\\d", "a\\b.c\\", "d", "a\\b.c\\d.ini", "a\\b.c\\d\\"},
        {"\x95\x5C", "", "\x95\x5C", "\x95\x5C.ini", "\x95\x5C\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path, w), c.folder);
        EXPECT_EQ(ExtractFileName(c.path, w), c.name);
        EXPECT_EQ(ChangeFileExt(c.path, ".ini", w), c.ini);
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.path, w), c.trailed);
    }
}

// Lead bytes run from 0x81 to 0x9F and from 0xE0 to 0xFC; each range and the gap between them are
// checked at both ends.
TEST(Paths, Cp932LeadBytes) {
    EXPECT_FALSE(Cp932LeadByte(0x80));
    EXPECT_TRUE(Cp932LeadByte(0x81));
    EXPECT_TRUE(Cp932LeadByte(0x9F));
    EXPECT_FALSE(Cp932LeadByte(0xA0));
    EXPECT_FALSE(Cp932LeadByte(0xDF));
    EXPECT_TRUE(Cp932LeadByte(0xE0));
    EXPECT_TRUE(Cp932LeadByte(0xFC));
    EXPECT_FALSE(Cp932LeadByte(0xFD));
    EXPECT_FALSE(Cp932LeadByte('\\'));
}

} // namespace
