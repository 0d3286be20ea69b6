#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using platform::IniFile;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ini-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "Tavrel.ini").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string Get() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string path_;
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
    ini.WriteString("Tavrel", "CorvanePath", "/opt/corvane/");
    std::string expected = before;
    expected.replace(expected.find("/old/"), 5, "/opt/corvane/");
    EXPECT_EQ(Get(), expected);

    // A new key goes to the end of its section; a new section to the end of the file.
    ini.WriteString("First", "New", "x");
    ini.WriteString("Added", "K", "v");
    expected.replace(expected.find("A=1\r\n") + 5, 0, "New=x\r\n");
    expected += "\r\n[Added]\r\nK=v\r\n";
    EXPECT_EQ(Get(), expected);
    EXPECT_EQ(ini.ReadString("Last", "C", ""), "3");
    EXPECT_EQ(ini.ReadString("Added", "k", ""), "v");
}

TEST_F(IniFileTest, ValuesRoundTrip) {
    IniFile ini(path_);
    ini.WriteString("Tavrel", "CorvanePath", "/opt/corvane lf/");
    EXPECT_EQ(Get(), "[Tavrel]\nCorvanePath=/opt/corvane lf/\n");
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "x"), "/opt/corvane lf/");
    ini.WriteString("Tavrel", "CorvanePath", "");
    EXPECT_EQ(Get(), "[Tavrel]\nCorvanePath=\n");
    EXPECT_EQ(ini.ReadString("Tavrel", "CorvanePath", "x"), "");
}

TEST_F(IniFileTest, FailedWriteRaisesAndKeepsTheOldFile) {
    const std::string missing = (dir_ / "no such folder" / "Tavrel.ini").string();
    try {
        IniFile(missing).WriteString("Tavrel", "CorvanePath", "/x/");
        FAIL() << "no error raised";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + missing);
    }

    // A read-only folder, checked as an unprivileged user: root ignores permissions.
    Put("[Tavrel]\nCorvanePath=/old/\n");
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        try {
            IniFile(path_).WriteString("Tavrel", "CorvanePath", "/new/");
        } catch (const platform::Exception& e) {
            _exit(e.Message() == "Unable to write to " + path_ ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(dir_, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Get(), "[Tavrel]\nCorvanePath=/old/\n");
}

} // namespace
