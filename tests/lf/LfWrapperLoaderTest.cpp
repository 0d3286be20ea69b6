#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>

#include "LfFixture.h"
#include "support/FreshProcess.h"

namespace {

using ::testing::Contains;

// The word reads back from the x87 unit (bit 6 reserved, reads 1) and its exception masks
// and rounding from MXCSR.
void ExpectControlWord(uint16_t word) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(platform::GetX87ControlWord() & ~0x40, word);
    const uint32_t csr = platform::GetMXCSR();
    EXPECT_EQ((csr >> 7) & 0x3Fu, word & 0x3Fu) << "MXCSR exception masks";
    EXPECT_EQ((csr >> 13) & 0x3u, 0u) << "MXCSR rounds to nearest";
#else
    (void)word;
#endif
}

std::string LoadError() {
    try {
        LoadLfWrapper();
    } catch (const ELfError& e) {
        return e.Message();
    }
    return "";
}

using LfWrapperLoaderTest = LfFixture;

TEST_F(LfWrapperLoaderTest, MissingServiceRaisesAndTheNextCallTriesAgain) {
    ExpectControlWord(0x1333);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadError(), "Can't open LFWrapper.dll!");
    // The loader's reason goes to the console, the message above stays as it is.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tavrel: LfWrapper.dll could not be loaded: " + platform::LastModuleError() + "\n");
    EXPECT_NE(platform::LastModuleError().find("LfWrapper.dll"), std::string::npos);
    EXPECT_EQ(LfWrapperHandle, nullptr);
    ExpectControlWord(0x1333); // unchanged by a failed load

    fakelf::Install(FAKE_LFWRAPPER, ServicesDir);
    EXPECT_EQ(LoadError(), "");
    EXPECT_NE(LfWrapperHandle, nullptr);
    EXPECT_EQ(LfWrapperAPILevel, 2);
    ExpectControlWord(0x133F);
}

TEST_F(LfWrapperLoaderTest, MissingFirstGroupEntryFreesTheServiceAndALaterLoadSucceeds) {
    // LSP_Radiosity is never called by the program, yet the service is refused.
    fakelf::Install(FAKE_LFWRAPPER_NO_RADIOSITY, ServicesDir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadError(), "LFWrapper.dll is invalid version!");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.rfind("Tavrel: LfWrapper.dll lacks an entry: ", 0), 0u) << console;
    EXPECT_NE(console.find("LSP_Radiosity"), std::string::npos) << console;
    EXPECT_EQ(LfWrapperHandle, nullptr);
    ExpectControlWord(0x1333);

    // Had the refused module stayed loaded, the bare name would find it again.
    fakelf::Install(FAKE_LFWRAPPER, ServicesDir);
    EXPECT_EQ(LoadError(), "");
    EXPECT_NE(LfWrapperEntries.LSP_Radiosity, nullptr);
    EXPECT_EQ(LfWrapperAPILevel, 2);
    ExpectControlWord(0x133F);
}

TEST_F(LfWrapperLoaderTest, ServiceWithoutSecondLevelLoadsAtLevelOne) {
    fakelf::Install(FAKE_LFWRAPPER_LEVEL1, ServicesDir);
    EXPECT_EQ(LoadError(), "");
    EXPECT_NE(LfWrapperHandle, nullptr);
    EXPECT_EQ(LfWrapperAPILevel, 1);
    EXPECT_NE(LfWrapperEntries.LSP_Render, nullptr);
    ExpectControlWord(0x133F);

    // The level is worked out afresh for the next service.
    UnloadLfWrapper();
    fakelf::Install(FAKE_LFWRAPPER, ServicesDir);
    LoadLfWrapper();
    EXPECT_EQ(LfWrapperAPILevel, 2);
    EXPECT_NE(LfWrapperEntries.ASCIIServer, nullptr);
}

TEST_F(LfWrapperLoaderTest, SecondLoadKeepsTheModuleButResolvesAndSetsTheWordAgain) {
    LoadCompleteFake();
    const auto module = LfWrapperHandle;
    const uint32_t list = LfWrapperEntries.CreateArgList(); // recorded by the loaded fake

    LfWrapperEntries.LSP_Render = nullptr;
    LfWrapperEntries.ASCIIServer = nullptr;
    LfWrapperAPILevel = 0;
    platform::SetFPUControlWord(0x1333);

    LoadLfWrapper();
    EXPECT_EQ(LfWrapperHandle, module);
    // A fresh load would have started a new record.
    EXPECT_THAT(fakelf::Calls(), Contains("CreateArgList() = " + std::to_string(list)));
    EXPECT_NE(LfWrapperEntries.LSP_Render, nullptr);
    EXPECT_NE(LfWrapperEntries.ASCIIServer, nullptr);
    EXPECT_EQ(LfWrapperAPILevel, 2);
    ExpectControlWord(0x133F);
}

TEST_F(LfWrapperLoaderTest, UnloadRaisesNothingAndSetsTheTrappingWord) {
    platform::SetFPUControlWord(0x133F);
    UnloadLfWrapper(); // nothing loaded
    EXPECT_EQ(LfWrapperHandle, nullptr);
    ExpectControlWord(0x1333);

    LoadCompleteFake();
    UnloadLfWrapper();
    EXPECT_EQ(LfWrapperHandle, nullptr);
    EXPECT_EQ(LfWrapperAPILevel, 2); // kept until the next load
    ExpectControlWord(0x1333);

#if defined(__x86_64__) || defined(__i386__)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            UnloadLfWrapper();
            volatile double zero = 0.0;
            volatile double one = 1.0;
            volatile double r = one / zero;
            (void)r;
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGFPE), "")
        << "double division by zero traps after unloading";
#endif
}

TEST_F(LfWrapperLoaderTest, GetLfProcNamesTheMissingEntry) {
    LoadCompleteFake();
    EXPECT_EQ(GetLfProc("LSP_Render"), reinterpret_cast<void*>(LfWrapperEntries.LSP_Render));
    try {
        GetLfProc("LSP_NoSuchEntry");
        ADD_FAILURE() << "no error raised";
    } catch (const ELfError& e) {
        EXPECT_EQ(e.Message(), "Cannt load proc LSP_NoSuchEntry : in LFWrapper.dll!");
    }
}

// The exit step runs once a process: checked in a process of its own.
TEST_F(LfWrapperLoaderTest, ExitStepUnloadsOnce) {
    ExpectInAFreshProcess([this] {
        LoadCompleteFake();
        platform::SetFPUControlWord(0x133F);
        FinalizeLfWrapper();
        EXPECT_EQ(LfWrapperHandle, nullptr);
        ExpectControlWord(0x1333);

        LoadLfWrapper();
        FinalizeLfWrapper(); // the exit step has run already
        EXPECT_NE(LfWrapperHandle, nullptr);
        ExpectControlWord(0x133F);
    });
}

} // namespace
