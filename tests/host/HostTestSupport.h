#pragma once
// The main window made in a folder of its own (standing for the executable's folder), with
// scripted dialogs and the fake material library services.

#include "corvane/CorvaneLibrary.h"
#include "host/Tavrel_main.h"
#include "platform/IniFile.h"

#include "FakeCorvaneLib.h"
#include "support/SavedFloatingPoint.h"
#include "support/ScriptedDialogs.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

inline const std::string CompleteService = TAVREL_FAKE_CORVANE_COMPLETE;
inline const std::string NoCreatePaletteService = TAVREL_FAKE_CORVANE_NO_CREATE_PALETTE;
inline const std::string NoOptionalService = TAVREL_FAKE_CORVANE_NO_OPTIONAL;

inline const std::string SelectFolderMessage =
    "Select CorvaneLF directory.\nCorvaneLFをインストールしたフォルダを指定してください";

// The application object shared by every test of the executable.
inline ui::TApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = {name, nullptr};
    static ui::TApplication* application = new ui::TApplication(argc, argv);
    return *application;
}

class HostTest : public testing::Test {
protected:
    void SetUp() override {
        TestApplication().Initialize();
        ui::SetDialogs(&dialogs);
        folder = fs::temp_directory_path() /
                 ("tavrel_host_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        delete form;
        form = nullptr;
        UnloadCorvaneLibrary();
        fake.reset();
        ui::SetDialogs(nullptr);
        fs::remove_all(folder);
    }

    std::string Exe() const { return (folder / "Tavrel").string(); }
    std::string Ini() const { return (folder / "Tavrel.ini").string(); }
    std::string StoredPath() const {
        return platform::IniFile(Ini()).ReadString("Tavrel", "CorvanePath", "<none>");
    }

    // Opens a fake service on the test's account, so its record outlives the binding's use.
    fake_cvn::State& Fake(const std::string& serviceFolder = CompleteService) {
        if (!fake) fake.emplace(serviceFolder + "CorvaneLib.dll");
        return **fake;
    }

    // Makes the main window as the program does and shows it (running the start-up).
    TMainForm* Start(const std::string& executable = {}) {
        form = new TMainForm(executable.empty() ? Exe() : executable);
        ui::Application->AdoptForm(form);
        form->Show();
        return form;
    }

    ScriptedDialogs dialogs;
    fs::path folder;
    TMainForm* form = nullptr;
    std::optional<fake_cvn::FakeCorvaneModule> fake;
};

// The window started with the complete fake service, its palette in place and its window
// exposed, with the record of the start-up cleared.
class StartedHostTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        Fake();
        dialogs.answers = {CompleteService};
        Start();
        ASSERT_TRUE(form->FPalette);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()->windowHandle()));
        Fake().calls.clear();
        dialogs.log.clear();
    }

    ui::TPoint DropPoint() const {
        const QPoint p = form->pnlDropTarget->Widget()->mapToGlobal(QPoint(20, 10));
        return {p.x(), p.y()};
    }
    // Drops through the service's hook, as the palette reports it.
    void DropFile(const char* fileName) {
        const ui::TPoint p = DropPoint();
        Fake().dropHook(Fake().dropUser, p.X, p.Y, fileName);
    }
};
