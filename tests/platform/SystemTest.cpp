#include "platform/Module.h"
#include "platform/System.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(System, ExecutablePathAndFileTest) {
    const std::string self = platform::ExecutablePath();
    EXPECT_EQ(std::filesystem::path(self).filename(), "platform_tests");
    EXPECT_TRUE(platform::FileExists(self));
    EXPECT_FALSE(platform::FileExists(std::filesystem::path(self).parent_path().string()));
    EXPECT_FALSE(platform::FileExists(self + ".missing"));
    EXPECT_FALSE(platform::FileExists(""));
}

TEST(System, ConsoleOncePerProcess) {
    EXPECT_TRUE(platform::AllocConsole());
    EXPECT_FALSE(platform::AllocConsole());
}

TEST(Module, FailuresGiveNoneAndKeepTheLoaderText) {
    EXPECT_EQ(platform::LoadModule("/nonexistent/CorvaneLib.dll"), nullptr);
    EXPECT_NE(platform::LastModuleError().find("CorvaneLib.dll"), std::string::npos);
    EXPECT_EQ(platform::LoadModuleByName("NoSuchService.dll"), nullptr);

    platform::ModuleHandle libc = platform::LoadModuleByName("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(platform::GetModuleEntry(libc, "strlen"), nullptr);
    EXPECT_EQ(platform::GetModuleEntry(libc, "NoSuchEntry"), nullptr);
    EXPECT_NE(platform::LastModuleError().find("NoSuchEntry"), std::string::npos);
    platform::FreeModule(libc);
}

} // namespace
