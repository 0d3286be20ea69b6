#include "platform/Module.h"
#include "platform/System.h"
#include "support/FreshProcess.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(System, ExecutablePathAndFileTest) {
    const std::string self = platform::ExecutablePath();
    EXPECT_EQ(std::filesystem::path(self).filename(), "platform_tests");
    EXPECT_TRUE(platform::FileExists(self));
    EXPECT_FALSE(platform::FileExists(std::filesystem::path(self).parent_path().string()));
    EXPECT_FALSE(platform::FileExists(self + ".missing"));
    EXPECT_FALSE(platform::FileExists(""));
}

TEST(System, NearestExistingFolder) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("tavrel_nearest_" + std::to_string(::getpid()));
    fs::create_directories(base / "lib");
    std::ofstream(base / "lib" / "file.dll") << "x";
    const std::string lib = (base / "lib").string();
    const struct {
        std::string path, nearest;
    } cases[] = {
        {lib, lib},
        {lib + "/", lib},                     // as stored, with its separator
        {lib + "//", lib},                    // doubled
        {lib + "/file.dll", lib},             // a file is no folder
        {lib + "/gone/deeper/", lib},         // missing folders
        {lib + "/gone/../gone2", lib},
        {"/nonexistent-tavrel/folder/", "/"}, // up to the root
        {".", fs::current_path().string()},   // relative: from the working folder
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::NearestExistingFolder(c.path), c.nearest) << c.path;
    fs::remove_all(base);
}

// Checked in a process of its own, where no console was asked for before.
TEST(System, ConsoleOncePerProcess) {
    ExpectInAFreshProcess([] {
        EXPECT_TRUE(platform::AllocConsole());
        EXPECT_FALSE(platform::AllocConsole());
    });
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
