#pragma once
// A test fixture that runs the binding against a fake renderer service placed behind the
// bare name "LfWrapper.dll" in LF_TEST_SERVICES_DIR (the test executable's RUNPATH), and
// puts both floating-point control words back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeLfWrapperSupport.h"
#include "lf/LfWrapperLoader.h"
#include "platform/FloatingPoint.h"

#include "support/SavedFloatingPoint.h"

class LfFixture : public ::testing::Test {
protected:
    static constexpr const char* ServicesDir = LF_TEST_SERVICES_DIR;

    void SetUp() override {
        UnloadLfWrapper();
        fakelf::Uninstall(ServicesDir);
    }

    void TearDown() override {
        UnloadLfWrapper();
        fakelf::Uninstall(ServicesDir);
    }

    // Installs the complete fake, loads it and forgets the calls made so far.
    void LoadCompleteFake() {
        fakelf::Install(FAKE_LFWRAPPER, ServicesDir);
        LoadLfWrapper();
        fakelf::ClearCalls();
    }

    // The calls recorded since the last clear, with "{P}" in each expected line standing for
    // the given handle.
    static std::vector<std::string> Expand(std::vector<std::string> lines, const char* token,
                                           uint32_t handle) {
        for (std::string& line : lines) {
            for (auto at = line.find(token); at != std::string::npos; at = line.find(token))
                line.replace(at, std::string(token).size(), std::to_string(handle));
        }
        return lines;
    }

    SavedFloatingPoint savedFloatingPoint_;
};
