#pragma once
// A fake material library service loaded through the binding, with dialogs that record.

#include "support/ScriptedDialogs.h"

#include "corvane/CorvaneLibrary.h"
#include "ui/Dialogs.h"

#include "FakeCorvaneLib.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Loads a fake variant through the binding before each test (its load-time calls then
// dropped from the record) and unloads it after; the record stays readable throughout.
class FakeServiceTest : public testing::Test {
protected:
    explicit FakeServiceTest(std::string folder = TAVREL_FAKE_CORVANE_COMPLETE)
        : folder_(std::move(folder)) {}

    void SetUp() override {
        ui::SetDialogs(&dialogs);
        fake.emplace(folder_ + "CorvaneLib.dll");
        ASSERT_TRUE(fake->Loaded());
        LoadCorvaneLibrary(folder_);
        ASSERT_TRUE(CorvaneLibraryLoaded());
        (*fake)->calls.clear();
    }
    void TearDown() override {
        UnloadCorvaneLibrary();
        fake.reset();
        ui::SetDialogs(nullptr);
    }

    fake_cvn::State& Fake() { return **fake; }

    ScriptedDialogs dialogs;
    std::optional<fake_cvn::FakeCorvaneModule> fake;

private:
    std::string folder_;
};
