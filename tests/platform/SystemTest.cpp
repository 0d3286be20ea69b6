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

// Found through this executable's RUNPATH, also where dlopen is wrapped by a tool (a
// sanitizer's runtime) that the loader would take for the caller; loaded again, the same module.
TEST(Module, BareNameFollowsTheCallersRunpath) {
    platform::ModuleHandle module = platform::LoadModuleByName("SearchedModule.dll");
    ASSERT_NE(module, nullptr) << platform::LastModuleError();
    auto answer = reinterpret_cast<int (*)()>(platform::GetModuleEntry(module, "SearchedModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    platform::ModuleHandle again = platform::LoadModuleByName("SearchedModule.dll");
    EXPECT_EQ(again, module);
    platform::FreeModule(again);
    platform::FreeModule(module);
}

} // namespace
