/*
 * Tests platform::IniFile against real files in a per-test folder. Reads give the default for a
 * missing file, section or key; names match without case; and the first of two equal keys wins. A
 * write changes only the value it targets, appending a new key to its section and a new section to
 * the file, and keeps every other byte, the byte order mark and the line ends. Further cases run
 * the write in a forked child to check file and folder permissions, check that a symbolic link in
 * the file's place is not written through, and check that a failed write raises
 * platform::Exception naming the path.
 */
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "support/TestFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using platform::IniFile;

class IniFileTest : public ::testing::Test {
protected:
    // Binary mode writes CR and LF to the file exactly as given.
    void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string Get() { return FileBytes(path_); }
    TestFolder folder_{"ini-test"};
    // dir_ and path_ depend on folder_ and are initialized after it only because members
    // initialize in declaration order.
    const fs::path& dir_ = folder_.Path();
    std::string path_ = (dir_ / "Tavrel.ini").string();
};

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "none"), "none");
    Put("[Other]\nCorvanePath=/x/\n");
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "none"), "none");
    Put("[Tavrel]\nSomething=/x/\n");
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "none"), "none");
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndTheFirstKeyWins) {
    // The byte order mark, lower-case section, indented comment, spaces around the key, and quotes
    // and trailing space around the value are all passed over, and the later CorvanePath is
    // ignored.
    Put("\xEF\xBB\xBF[tAVREL]\r\n ; comment\r\n corvanepath = \"/first/\" \r\nCorvanePath=/second/\r\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", ""), "/first/");
}

TEST_F(IniFileTest, WriteKeepsEveryOtherByte) {
    const std::string before =
        "\xEF\xBB\xBF; settings\r\n[First]\r\nA=1\r\n\r\n[TAVREL]\r\ncorvanepath=/old/\r\nB = 2\r\n"
        "CorvanePath=/dup/\r\n[Last]\r\nC=3";
    Put(before);
    IniFile ini(path_);
    // Only the first matching key, corvanepath in [TAVREL], takes the new value; the duplicate
    // CorvanePath=/dup/ and the section name's case stay as they were.
    ini.WriteString("Tavrel", "CorvanePath", "/opt/corvane/");
    std::string expected = before;
    expected.replace(expected.find("/old/"), 5, "/opt/corvane/");
    EXPECT_EQ(Get(), expected);

    // A new key goes to the end of its section; a new section to the end of the file.
    ini.WriteString("First", "New", "x");
    ini.WriteString("Added", "K", "v");
    // The new key lands after A=1's CR LF and before the blank line that ends [First].
    expected.replace(expected.find("A=1\r\n") + 5, 0, "New=x\r\n");
    // The file ended in C=3 with no line end, so a CR LF is added before the appended section,
    // which uses the file's CR LF.
    expected += "\r\n[Added]\r\nK=v\r\n";
    EXPECT_EQ(Get(), expected);
    EXPECT_EQ(ini.ReadString("Last", "C", ""), "3");
    EXPECT_EQ(ini.ReadString("Added", "k", ""), "v");
}

TEST_F(IniFileTest, ValuesRoundTrip) {
    IniFile ini(path_);
    ini.WriteString("Tavrel", "CorvanePath", "/opt/corvane lf/");
    // A file made from nothing gets LF line ends, and a value containing a space is written
    // without quotes.
    EXPECT_EQ(Get(), "[Tavrel]\nCorvanePath=/opt/corvane lf/\n");
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "x"), "/opt/corvane lf/");
    ini.WriteString("Tavrel", "CorvanePath", "");
    // An empty value still writes the key, and reading it gives the empty string rather than the
    // default.
    EXPECT_EQ(Get(), "[Tavrel]\nCorvanePath=\n");
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "x"), "");
}

TEST_F(IniFileTest, AWriteIntoAMissingFolderRaises) {
    const std::string missing = (dir_ / "no such folder" / "Tavrel.ini").string();
    try {
        IniFile(missing).WriteString("Tavrel", "CorvanePath", "/x/");
        FAIL() << "no error raised";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + missing);
    }
}

// Line ends as they come: CR LF, LF and a lone CR, the last line with or without one. The
// lines a write does not touch keep their bytes, and their values read back the same.
TEST_F(IniFileTest, LineEndsOfEveryKindSurviveAWrite) {
    struct Case {
        const char* before;
        const char *section, *key, *value;
        const char* after;
        std::vector<std::pair<const char*, const char*>> untouched; // key of [Tavrel], value
    };
    // In these cases new lines take the first line's end: CR LF in the first case, and LF in the
    // seventh even though its last line ends in CR LF. A lone CR ends a line, so New=1 follows
    // Other=abc and its CR directly. A last line without an end gets one. A new key goes before a
    // trailing empty line. A file holding only a byte order mark keeps the mark, and LF lines
    // follow it.
    const Case cases[] = {
        {"[Tavrel]\r\nCorvanePath=/x/\r\nOther=abc\r", "Tavrel", "New", "1",
         "[Tavrel]\r\nCorvanePath=/x/\r\nOther=abc\rNew=1\r\n", {{"Other", "abc"}, {"CorvanePath", "/x/"}}},
        {"[Tavrel]\r\nCorvanePath=/x/\r\nOther=abc\r", "Tavrel", "CorvanePath", "/y/",
         "[Tavrel]\r\nCorvanePath=/y/\r\nOther=abc\r", {{"Other", "abc"}}},
        {"[Tavrel]\r\nOther=abc\r", "Added", "K", "v",
         "[Tavrel]\r\nOther=abc\r[Added]\r\nK=v\r\n", {{"Other", "abc"}}},
        {"[A]\rX=1\r[Tavrel]\rOther=abc\r", "A", "Y", "2",
         "[A]\rX=1\rY=2\r[Tavrel]\rOther=abc\r", {{"Other", "abc"}}},
        {"[Tavrel]\r\nOther=abc\r\r\n", "Tavrel", "New", "1",
         "[Tavrel]\r\nOther=abc\rNew=1\r\n\r\n", {{"Other", "abc"}}},
        {"[Tavrel]\nOther=abc", "Tavrel", "New", "1", "[Tavrel]\nOther=abc\nNew=1\n", {{"Other", "abc"}}},
        {"[Tavrel]\nOther=abc\r\n", "Tavrel", "New", "1",
         "[Tavrel]\nOther=abc\r\nNew=1\n", {{"Other", "abc"}}},
        {"\xEF\xBB\xBF", "Tavrel", "New", "1", "\xEF\xBB\xBF[Tavrel]\nNew=1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.before)));
        Put(c.before);
        IniFile ini(path_);
        for (const auto& [key, value] : c.untouched) EXPECT_EQ(ini.ReadString("Tavrel", key, "-"), value);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(Get(), c.after);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.value);
        // Reading the untouched keys again after the write shows that moved line ends did not
        // change their values.
        for (const auto& [key, value] : c.untouched) EXPECT_EQ(ini.ReadString("Tavrel", key, "-"), value);
    }
}

// Permissions as a profile file has them, checked as an unprivileged user (root ignores
// permissions): a read-only file refuses a change; a writable file in a read-only folder
// takes it in place; a write that changes nothing succeeds everywhere and touches nothing.
TEST_F(IniFileTest, WritesFollowThePermissionsOfFileAndFolder) {
    enum FileState { Missing, ReadOnly, Writable };
    struct Case {
        const char* name;
        bool folderWritable;
        FileState file;
        const char* value;
        bool succeeds;
    };
    const std::string old = "[Tavrel]\nCorvanePath=/old/\n";
    const Case cases[] = {
        {"read-only file, changed", true, ReadOnly, "/new/", false},
        {"read-only file, unchanged", true, ReadOnly, "/old/", true},
        {"writable file, changed", true, Writable, "/new/", true},
        {"read-only folder, writable file, changed", false, Writable, "/new/", true},
        {"read-only folder, read-only file, changed", false, ReadOnly, "/new/", false},
        {"read-only folder, read-only file, unchanged", false, ReadOnly, "/old/", true},
        {"read-only folder, no file", false, Missing, "/new/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is first made fully writable for its owner so the previous case's file can be
        // removed and written again.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove(path_);
        if (c.file != Missing) {
            Put(old);
            // The case is set in the others bits; a child started as root switches to user and
            // group 65534 before writing, so those bits govern it.
            fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::others_read |
                                       (c.file == Writable ? fs::perms::others_write : fs::perms::none));
        }
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                  (c.folderWritable ? fs::perms::others_write : fs::perms::none));
        // The inode and modification time recorded here show later whether a write that changed
        // nothing left the file alone.
        struct stat before {};
        stat(path_.c_str(), &before);

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit code 3 means the switch of user failed, 1 means the expected write error, 2
            // means any other message, and 0 means the write succeeded.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            try {
                IniFile(path_).WriteString("Tavrel", "CorvanePath", c.value);
            } catch (const platform::Exception& e) {
                _exit(e.Message() == "Unable to write to " + path_ ? 1 : 2);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.succeeds ? 0 : 1);

        // Writing /old/ again is no change, so those cases expect the old bytes and the same
        // inode.
        const bool changed = c.succeeds && c.value != std::string("/old/");
        if (c.file == Missing) {
            EXPECT_FALSE(fs::exists(path_));
        } else {
            EXPECT_EQ(Get(), changed ? "[Tavrel]\nCorvanePath=" + std::string(c.value) + "\n" : old);
        }
        if (!changed && c.file != Missing) {
            struct stat after {};
            stat(path_.c_str(), &after);
            // The same inode shows no new file replaced this one; the same modification time, to
            // the nanosecond, shows it was not rewritten in place either.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        // No temporary file is left behind.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
        // Only the ini file may remain, or nothing when it was missing, so a temporary file left
        // by the write would raise the count.
        EXPECT_EQ(entries, c.file == Missing ? 0u : 1u);
    }
}

// A link in the ini file's place is not followed: a change is refused and the link's
// target keeps its bytes.
TEST_F(IniFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    const fs::path target = dir_ / "elsewhere.ini";
    std::ofstream(target, std::ios::binary) << "[Tavrel]\nCorvanePath=/old/\n";
    fs::create_symlink(target, path_);
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", ""), "/old/");
    // A write of the value already there succeeds, while a changed value raises because the path
    // is a link.
    EXPECT_NO_THROW(ini.WriteString("Tavrel", "CorvanePath", "/old/"));
    EXPECT_THROW(ini.WriteString("Tavrel", "CorvanePath", "/new/"), platform::Exception);
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", ""), "/old/");
}

} // namespace
