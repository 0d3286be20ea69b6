/*
 * Tests how the user's config and data folders are chosen from HOME, XDG_CONFIG_HOME and
 * XDG_DATA_HOME. It also tests how MakeFolders creates missing folders with owner-only
 * permissions, and how LayeredIniFile reads its own file before a base file. LayeredIniFile writes
 * go only to the own file, and only once a value differs from what reads already give or the own
 * file already holds the key. Reads fall through to the base for keys the own file lacks.
 */
#include "platform/Exception.h"
#include "platform/LayeredIniFile.h"
#include "platform/UserFolders.h"
#include "support/SavedEnvironment.h"
#include "support/TestFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

std::string AccountHome() {
    const passwd* entry = getpwuid(getuid());
    // getpwuid may return null, and an entry may lack a home; either gives an empty string, so the
    // expected folders would then start at /.config.
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(UserFolders, TheVariablesWhenAbsoluteElseUnderTheHomeFolder) {
    const SavedEnvironment saved{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    const std::optional<std::string> unset;
    // A variable is used only when it is absolute, with trailing separators dropped. Otherwise the
    // folder lies under HOME, and a HOME that is unset or relative gives way to the account's
    // home. A HOME of / gives /.config, not //.config.
    const struct {
        std::optional<std::string> home, config, data;
        std::string expectedConfig, expectedData;
    } cases[] = {
        {"/home/ann", "/cfg", "/data", "/cfg", "/data"},
        {"/home/ann", "/cfg/", "/data//", "/cfg", "/data"},           // separators dropped
        {"/home/ann", unset, unset, "/home/ann/.config", "/home/ann/.local/share"},
        {"/home/ann", "", "", "/home/ann/.config", "/home/ann/.local/share"},
        {"/home/ann", "cfg", "./data", "/home/ann/.config", "/home/ann/.local/share"}, // relative: unset
        {"/home/ann/", unset, unset, "/home/ann/.config", "/home/ann/.local/share"},
        {"/", unset, unset, "/.config", "/.local/share"},
        {unset, unset, unset, AccountHome() + "/.config", AccountHome() + "/.local/share"},
        {"relative", unset, unset, AccountHome() + "/.config", AccountHome() + "/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("HOME=" + c.home.value_or("(unset)") + " XDG_CONFIG_HOME=" +
                     c.config.value_or("(unset)") + " XDG_DATA_HOME=" + c.data.value_or("(unset)"));
        // Every case sets all three variables, so no value carries over from the case before.
        SavedEnvironment::Set("HOME", c.home);
        SavedEnvironment::Set("XDG_CONFIG_HOME", c.config);
        SavedEnvironment::Set("XDG_DATA_HOME", c.data);
        EXPECT_EQ(platform::UserConfigFolder(), c.expectedConfig);
        EXPECT_EQ(platform::UserDataFolder(), c.expectedData);
    }
}

class FolderTest : public ::testing::Test {
protected:
    TestFolder folder_{"user-folders"};
    const fs::path& dir_ = folder_.Path();
};

TEST_F(FolderTest, MakeFoldersMakesTheMissingOnesForTheUserAlone) {
    fs::create_directories(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    std::ofstream(dir_ / "file") << "x";
    // With umask 022, mode 0777 would become 0755; the 0700 checked below shows MakeFolders asks
    // for owner-only access whatever the mask.
    const mode_t mask = umask(022);
    EXPECT_TRUE(platform::MakeFolders((dir_ / "a" / "b" / "c").string()));
    EXPECT_TRUE(platform::MakeFolders((dir_ / "a" / "b" / "c").string() + "/")) << "again";
    // A symbolic link to a folder counts as a folder on the way, so d is made inside real.
    EXPECT_TRUE(platform::MakeFolders((dir_ / "link" / "d").string())) << "through the user's link";
    // A file on the path or as the target fails, and so does an empty path.
    EXPECT_FALSE(platform::MakeFolders((dir_ / "file" / "e").string()));
    EXPECT_FALSE(platform::MakeFolders((dir_ / "file").string()));
    EXPECT_FALSE(platform::MakeFolders(""));
    umask(mask);
    EXPECT_TRUE(fs::is_directory(dir_ / "real" / "d"));
    for (const fs::path& made : {dir_ / "a", dir_ / "a" / "b", dir_ / "a" / "b" / "c"}) {
        struct stat st {};
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

TEST_F(FolderTest, TheOwnFileIsReadFirstAndTakesOnlyWhatChanges) {
    const fs::path base = dir_ / "program" / "Tavrel.ini";
    const fs::path own = dir_ / "config" / "tavrel" / "Tavrel.ini";
    fs::create_directories(base.parent_path());
    std::ofstream(base) << "[Tavrel]\nCorvanePath=/usr/lib/tavrel/CorvaneLF/\nEmpty=\n";
    // The first path is the user's own file and the second the base.
    platform::LayeredIniFile settings(own.string(), base.string());
    EXPECT_EQ(settings.FileName(), own.string());

    // Reads come from the base while the own file is missing, and writes of what it gives
    // make no file.
    EXPECT_EQ(settings.ReadString("Tavrel", "CorvanePath", "-"), "/usr/lib/tavrel/CorvaneLF/");
    EXPECT_EQ(settings.ReadString("Tavrel", "Missing", "-"), "-");
    // Writing back the base's value, or its empty value with section and key in another case,
    // changes nothing, so neither file nor folder is made.
    settings.WriteString("Tavrel", "CorvanePath", "/usr/lib/tavrel/CorvaneLF/");
    settings.WriteString("tavrel", "EMPTY", "");
    EXPECT_FALSE(fs::exists(own.parent_path()));

    // A change makes the own file with its folders, and is read from then on; the base stays.
    settings.WriteString("Tavrel", "CorvanePath", "");
    EXPECT_EQ(FileBytes(own), "[Tavrel]\nCorvanePath=\n");
    // From here the own file answers for CorvanePath, even with an empty value, instead of the
    // base.
    EXPECT_EQ(settings.ReadString("Tavrel", "CorvanePath", "-"), "") << "an empty value counts";
    EXPECT_EQ(FileBytes(base), "[Tavrel]\nCorvanePath=/usr/lib/tavrel/CorvaneLF/\nEmpty=\n");
    // Once the own file has the key, a write of the base's value goes there too.
    settings.WriteString("Tavrel", "CorvanePath", "/usr/lib/tavrel/CorvaneLF/");
    EXPECT_EQ(FileBytes(own), "[Tavrel]\nCorvanePath=/usr/lib/tavrel/CorvaneLF/\n");
    settings.WriteString("Tavrel", "Other", "1");
    EXPECT_EQ(settings.ReadString("Tavrel", "Other", "-"), "1");
    EXPECT_EQ(settings.ReadString("Tavrel", "Empty", "-"), "") << "still from the base";

    // Failures are those of the own file.
    std::ofstream(dir_ / "blocked") << "a file where a folder should be";
    // Reads fall through to the base even when the own file's folder cannot exist, but the write
    // raises with the own file's path.
    platform::LayeredIniFile blocked((dir_ / "blocked" / "Tavrel.ini").string(), base.string());
    EXPECT_EQ(blocked.ReadString("Tavrel", "CorvanePath", "-"), "/usr/lib/tavrel/CorvaneLF/");
    try {
        blocked.WriteString("Tavrel", "CorvanePath", "/elsewhere/");
        ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + (dir_ / "blocked" / "Tavrel.ini").string());
    }
}

TEST_F(FolderTest, WithoutABaseItIsTheOwnFileAlone) {
    const fs::path own = dir_ / "gone" / "Tavrel.ini";
    // With no base, nothing can be compared, so every write goes straight to the own file.
    platform::LayeredIniFile settings(own.string());
    EXPECT_EQ(settings.ReadString("Tavrel", "CorvanePath", "-"), "-");
    EXPECT_THROW(settings.WriteString("Tavrel", "CorvanePath", ""), platform::Exception)
        << "its folder is not made";
    EXPECT_FALSE(fs::exists(own.parent_path()));
    fs::create_directories(own.parent_path());
    settings.WriteString("Tavrel", "CorvanePath", "");
    EXPECT_EQ(FileBytes(own), "[Tavrel]\nCorvanePath=\n") << "written even when it gives the default";
}

} // namespace
