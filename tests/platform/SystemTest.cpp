#include "platform/Module.h"
#include "platform/System.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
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
    EXPECT_NE(platform::LastModuleError().find("NoSuchService.dll"), std::string::npos);
    // A file that is no module: the loader's text names it.
    const std::string self = platform::ExecutablePath() + ".txt";
    std::ofstream(self) << "not a module\n";
    EXPECT_EQ(platform::LoadModule(self), nullptr);
    EXPECT_NE(platform::LastModuleError().find(self), std::string::npos) << platform::LastModuleError();
    std::remove(self.c_str());
    EXPECT_EQ(platform::GetModuleEntry(nullptr, "Anything"), nullptr);
    EXPECT_NE(platform::LastModuleError().find("Anything"), std::string::npos);

    platform::ModuleHandle libc = platform::LoadModuleByName("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(platform::GetModuleEntry(libc, "strlen"), nullptr);
    EXPECT_EQ(platform::GetModuleEntry(libc, "NoSuchEntry"), nullptr);
    EXPECT_NE(platform::LastModuleError().find("NoSuchEntry"), std::string::npos);
    platform::FreeModule(libc);

    platform::SetModuleError("the entry failed");
    EXPECT_EQ(platform::LastModuleError(), "the entry failed");
}

} // namespace
