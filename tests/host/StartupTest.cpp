/*
 * Tests the main form's start-up against a fake material library service, with scripted answers
 * standing in for the folder dialogs. Each test arranges an ini file and the answers, calls Start,
 * then checks three things: the dialog log, the calls the fake recorded and what the ini file
 * holds afterwards. ExpectStartedWith and ExpectEnded bundle the two outcomes, a running palette
 * or a terminated program. InstalledStartup redirects the XDG folders so an installed layout
 * writes only under the test folder. ExitSteps runs the once-per-process exit steps in child
 * processes.
 */
#include "HostTestSupport.h"

#include "FakeLfWrapperSupport.h"
#include "lf/LfWrapperLoader.h"
#include "platform/FloatingPoint.h"
#include "support/FreshProcess.h"
#include "support/SavedEnvironment.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

using testing::ElementsAre;

namespace {

// Reads the whole file as raw bytes, so line endings compare exactly; a missing file reads as an
// empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The two entries each question leaves in dialogs.log: the message first, then the folder chooser.
const std::string Chooser = "chooser CorvaneLF installed folder";
const std::string Message = "message " + SelectFolderMessage;

class Startup : public HostTest {
protected:
    // Checks the state a successful start leaves: a visible form, the library loaded, the palette
    // set up over Panel1, the color controls off and serviceFolder stored.
    void ExpectStartedWith(const std::string& serviceFolder) {
        EXPECT_FALSE(ui::Application->Terminated());
        EXPECT_TRUE(form->Widget()->isVisible());
        ASSERT_TRUE(CorvaneLibraryLoaded());
        ASSERT_TRUE(form->FPalette);
        EXPECT_EQ(form->FPalette->ParentControl(), form->Panel1);
        EXPECT_THAT(form->FPalette->DropTargets(), ElementsAre(form->pnlDropTarget));
        EXPECT_TRUE(form->FPalette->OnDrop);
        EXPECT_TRUE(form->FPalette->OnDragOver);
        // The library folder always carries a trailing slash.
        EXPECT_EQ(form->FPalette->LibraryFolder(), (folder / "library/").string());
        // The panel's handle and client size are the last arguments of ShowPaletteForm and
        // SetBoundsRect below.
        const std::string panel = std::to_string(form->Panel1->Handle());
        const std::string size = std::to_string(form->Panel1->ClientWidth()) + " " +
                                 std::to_string(form->Panel1->ClientHeight());
        // The palette steps after the load, in order.
        EXPECT_THAT(Fake().Texts(),
                    ElementsAre(testing::StartsWith("SetApplicationHandle "),
                                "SetCorvanePath " + serviceFolder,
                                "CreatePaletteForm " + (folder / "library/").string(),
                                "RegistProcDragNotify 7", "RegistProcDropNotify 7",
                                "SetProperty 7 VisibleTab material", "ShowPaletteForm 7 " + panel,
                                "SetBoundsRect 7 0 0 " + size));
        // The color controls are off.
        for (ui::TEdit* edit : {form->edtColorR, form->edtColorG, form->edtColorB}) {
            EXPECT_FALSE(edit->Enabled());
            EXPECT_EQ(edit->Color(), ui::clBtnFace);
            // Text "1.0" and slider position 1000 are the same starting value: the slider counts
            // thousandths.
            EXPECT_EQ(edit->Text(), "1.0");
        }
        for (ui::TTrackBar* slider : {form->tbrColorR, form->tbrColorG, form->tbrColorB}) {
            EXPECT_FALSE(slider->Enabled());
            EXPECT_FALSE(slider->Visible());
            EXPECT_EQ(slider->Position(), 1000);
        }
        // The folder the palette started with is also the stored value.
        EXPECT_EQ(StoredPath(), serviceFolder);
    }

    // Ended without a folder: the folder stored before stays stored.
    void ExpectEnded(const std::string& stored = "") {
        // Termination with no palette and no loaded library; stored defaults to empty, the value
        // written when there was nothing before.
        EXPECT_TRUE(ui::Application->Terminated());
        EXPECT_FALSE(form->FPalette);
        EXPECT_FALSE(CorvaneLibraryLoaded());
        EXPECT_EQ(StoredPath(), stored);
    }
};

TEST_F(Startup, FirstStartAsksForTheFolderAndWritesItWithItsSeparator) {
    std::string chosen = CompleteService;
    // The expected ini line below ends in the separator, so the program has to add it back.
    chosen.pop_back(); // a chooser gives folders without a trailing separator
    Fake();
    dialogs.answers = {chosen};
    Start();
    EXPECT_THAT(dialogs.log, ElementsAre(Message, Chooser));
    ExpectStartedWith(CompleteService);
    // The new file has a single section and Unix line endings.
    EXPECT_EQ(ReadFile(Ini()), "[Tavrel]\nCorvanePath=" + CompleteService + "\n");
}

TEST_F(Startup, NextStartFindsTheStoredFolderThroughTheDoubledSeparator) {
    // Holds a comment line, CRLF endings and a value that already ends in a separator; the check
    // below expects the file back byte for byte.
    const std::string content = "; kept\r\n[Tavrel]\r\nCorvanePath=" + CompleteService + "\r\n";
    std::ofstream(Ini(), std::ios::binary) << content;
    Fake();
    Start();
    // A stored folder that holds the service is used without any question.
    EXPECT_TRUE(dialogs.log.empty());
    ExpectStartedWith(CompleteService);
    EXPECT_EQ(ReadFile(Ini()), content) << "the same value written back";
}

// An answer that already ends in the separator is used as it is.
TEST_F(Startup, RootFolderThatEndsInASeparatorGetsNoSecond) {
    Fake();
    dialogs.answers = {CompleteService};
    Start();
    ExpectStartedWith(CompleteService);
}

// A cancel ends the program; the folder stored before (a drive not mounted now) stays for
// the next start, which asks again while it is missing. Without one, the empty value is
// stored.
TEST_F(Startup, CancelEndsTheProgramAndKeepsTheStoredFolder) {
    // /nowhere/ does not exist, so the stored folder cannot be used and the question comes.
    const std::string content = "[Tavrel]\nCorvanePath=/nowhere/\n";
    std::ofstream(Ini()) << content;
    dialogs.answers = {std::nullopt};
    Start();
    EXPECT_THAT(dialogs.log, ElementsAre(Message, Chooser));
    ExpectEnded("/nowhere/");
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_EQ(ReadFile(Ini()), content);

    // The first run's form is deleted and the pointer nulled before each new Start.
    delete form;
    form = nullptr;
    dialogs.log.clear();
    dialogs.answers = {std::nullopt};
    Start();
    EXPECT_THAT(dialogs.log, ElementsAre(Message, Chooser)) << "still asked while it is missing";
    EXPECT_EQ(ReadFile(Ini()), content);

    delete form;
    form = nullptr;
    // With no ini file, a cancel writes the key with an empty value.
    fs::remove(Ini());
    dialogs.answers = {std::nullopt};
    Start();
    EXPECT_EQ(ReadFile(Ini()), "[Tavrel]\nCorvanePath=\n");
}

TEST_F(Startup, FoldersWithoutTheServiceAskAgainUntilCancel) {
    // A folder without the file, one with a folder named like it, an empty answer.
    fs::create_directories(folder / "decoy" / "CorvaneLib.dll");
    // Four answers: a folder without the service, the decoy, an empty string and a cancel. Each
    // one brings another message and chooser, eight log entries in all.
    dialogs.answers = {folder.string(), (folder / "decoy").string(), std::string(), std::nullopt};
    Start();
    EXPECT_THAT(dialogs.log,
                ElementsAre(Message, Chooser, Message, Chooser, Message, Chooser, Message, Chooser));
    ExpectEnded();
}

// Each case checks the first folder the chooser opens in for a different stored value.
TEST_F(Startup, ChooserOpensWhereTheFolderTriedLastIsElseBesideTheProgram) {
    fs::create_directories(folder / "lib");
    const struct {
        const char* stored; // nullptr: no ini file
        std::string first;  // where the first chooser opens
    } cases[] = {
        {nullptr, folder.string()},
        {"", folder.string()},
        {"lib/gone/deeper/", (folder / "lib").string()}, // the nearest existing parent
        {"/nonexistent-tavrel/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(no ini)");
        fs::remove(Ini());
        if (c.stored) {
            // Stored values without a leading slash are taken relative to the test folder.
            const std::string stored = c.stored[0] == '/' ? c.stored : (folder / c.stored).string();
            std::ofstream(Ini()) << "[Tavrel]\nCorvanePath=" << stored << "\n";
        }
        // A folder without the service, then a cancel: the second chooser opens in it.
        dialogs.chooserFolders.clear();
        // lib lacks the service, so the second chooser must open in lib, the folder tried last.
        dialogs.answers = {(folder / "lib").string(), std::nullopt};
        Start();
        EXPECT_THAT(dialogs.chooserFolders, ElementsAre(c.first, (folder / "lib").string()));
        delete form;
        form = nullptr;
    }
}

TEST_F(Startup, ServiceThatCannotBeLoadedEndsTheProgramWithAMessage) {
    // This variant of the fake lacks the CorvaneLibraryCreatePaletteForm entry, which the message
    // below names.
    fake_cvn::State& state = Fake(NoCreatePaletteService);
    dialogs.answers = {NoCreatePaletteService};
    Start();
    // The reason the loader met follows on a line of its own: here the missing entry.
    EXPECT_THAT(dialogs.log,
                ElementsAre(Message, Chooser,
                            testing::AllOf(testing::StartsWith("message The material library service in " +
                                                               NoCreatePaletteService +
                                                               " could not be loaded (CorvaneLib.dll).\n"),
                                           testing::HasSubstr("CorvaneLibraryCreatePaletteForm"))));
    ExpectEnded();
    // Loading failed before any entry of the service was called.
    EXPECT_TRUE(state.calls.empty()) << "no entry called";
}

TEST_F(Startup, IniWriteFailureIsShownAndThePaletteStays) {
    Fake();
    dialogs.answers = {CompleteService};
    // The program path lies in a folder that does not exist, so the ini beside it (Tavrel.ini)
    // cannot be written.
    const std::string missing = (folder / "gone" / "Tavrel").string();
    Start(missing);
    // The write error comes after the question and does not stop the start-up.
    EXPECT_THAT(dialogs.log, ElementsAre(Message, Chooser,
                                         "error Unable to write to " + (folder / "gone" / "Tavrel.ini").string()));
    EXPECT_FALSE(ui::Application->Terminated());
    EXPECT_TRUE(form->FPalette);
    EXPECT_TRUE(form->Widget()->isVisible());
}

TEST_F(Startup, PaletteFollowsPanel1AndIsReleasedOnCloseWhileTheServiceIsLoaded) {
    // Before start-up and after a close a resize calls nothing.
    form = new TMainForm(Exe());
    form->Panel1->SetHeight(100);
    form->Panel1Resize(form->Panel1);
    delete form;

    Fake();
    dialogs.answers = {CompleteService};
    Start();
    // The start-up calls are cleared so Last finds the SetBoundsRect from this resize.
    Fake().calls.clear();
    form->SetClientSize(400, 500);
    EXPECT_EQ(Fake().Last("SetBoundsRect")->Text(),
              "SetBoundsRect 7 0 0 " + std::to_string(form->Panel1->ClientWidth()) + " " +
                  std::to_string(form->Panel1->ClientHeight()));
    // Panel1 fills the client width, so the palette follows the new size 400 × 500.
    EXPECT_EQ(form->Panel1->ClientWidth(), 400);

    // Closing releases the palette, but the library stays loaded until the exit steps.
    form->Close();
    EXPECT_FALSE(form->FPalette);
    EXPECT_THAT(Fake().Texts(), testing::Contains("ReleasePaletteForm 7"));
    EXPECT_TRUE(CorvaneLibraryLoaded());
    EXPECT_TRUE(ui::Application->Terminated()) << "closing the main window ends the program";
    Fake().calls.clear();
    form->SetClientSize(300, 400);
    // After the close the palette is gone, so a resize records nothing.
    EXPECT_TRUE(Fake().calls.empty());
}

TEST_F(Startup, ColorControlsSwitchWithoutTouchingTheirValues) {
    form = new TMainForm(Exe());
    // Adopted without Start: no folder question and no palette, only the color controls.
    ui::Application->AdoptForm(form);
    EXPECT_EQ(form->FColor, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    form->edtColorG->SetText("0.25");
    form->tbrColorB->SetPosition(400);
    // Moving the blue slider to 400 sets FColor[2]; that value must come through the toggling
    // unchanged.
    const float blue = form->FColor[2];
    form->EnableColorControls(false);
    form->EnableColorControls(true);
    for (ui::TEdit* edit : {form->edtColorR, form->edtColorG, form->edtColorB}) {
        EXPECT_TRUE(edit->Enabled());
        EXPECT_EQ(edit->Color(), ui::clWhite);
    }
    for (ui::TTrackBar* slider : {form->tbrColorR, form->tbrColorG, form->tbrColorB}) {
        EXPECT_TRUE(slider->Enabled());
        EXPECT_TRUE(slider->Visible());
    }
    EXPECT_EQ(form->edtColorG->Text(), "0.25");
    // The slider's 400 shows as "0.400", three decimals; the typed "0.25" stays as the user
    // entered it.
    EXPECT_EQ(form->edtColorB->Text(), "0.400");
    EXPECT_EQ(form->tbrColorB->Position(), 400);
    EXPECT_EQ(form->FColor[2], blue);
}

// ---- installed ----

// A program installed as the package installs it: the settings file beside it names the
// service folder and gives what the program writes to the user's folders, here the test's.
class InstalledStartup : public Startup {
protected:
    void SetUp() override {
        Startup::SetUp();
        // XDG_CONFIG_HOME and XDG_DATA_HOME point into the test folder; the environment member
        // restores them afterwards.
        SavedEnvironment::Set("XDG_CONFIG_HOME", (folder / "config").string());
        SavedEnvironment::Set("XDG_DATA_HOME", (folder / "data").string());
        program = folder / "program";
        fs::create_directories(program / "library");
        // UserFolders=1 in the program's own settings marks the installed layout.
        WriteProgramSettings(CompleteService);
    }
    void WriteProgramSettings(const std::string& serviceFolder) {
        std::ofstream(program / "Tavrel.ini")
            << "[Tavrel]\nCorvanePath=" << serviceFolder << "\n[Install]\nUserFolders=1\n";
    }
    std::string Program() const { return (program / "Tavrel").string(); }
    fs::path UserSettings() const { return folder / "config" / "tavrel" / "Tavrel.ini"; }
    fs::path UserData() const { return folder / "data" / "tavrel"; }
    std::vector<std::string> ProgramFolder() const {
        std::vector<std::string> names;
        // Only file names, sorted, so ElementsAre can compare them in a fixed order.
        for (const auto& entry : fs::directory_iterator(program)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    SavedEnvironment environment{"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    fs::path program;
};

TEST_F(InstalledStartup, StartsStraightToThePaletteOfBothLibrariesAndWritesNothingBesideItself) {
    const std::string programSettings = ReadFile(program / "Tavrel.ini");
    Fake();
    Start(Program());
    EXPECT_TRUE(dialogs.log.empty()) << "no question";
    ASSERT_TRUE(form->FPalette);
    // The palette gets two library folders joined by a newline: the user's data library first,
    // then the program's.
    const std::string palette = (UserData() / "library/").string() + "\n" + (program / "library/").string();
    EXPECT_EQ(form->FPalette->LibraryFolder(), palette);
    EXPECT_THAT(Fake().Texts(), testing::Contains("CreatePaletteForm " + palette));
    EXPECT_THAT(Fake().Texts(), testing::Contains("SetCorvanePath " + CompleteService));
    // The user's library subfolders are created at start-up.
    for (const char* made : {"library/previews", "library/textures"})
        EXPECT_TRUE(fs::is_directory(UserData() / made)) << made;
    EXPECT_EQ(form->ImageFileName(), (UserData() / "Tavrel.tga").string());
    EXPECT_EQ(form->IniFileName(), UserSettings().string());
    // The program writes user settings only when something changes; here nothing did, so the
    // config folder never appears.
    EXPECT_FALSE(fs::exists(folder / "config")) << "nothing was changed, so nothing was written";
    EXPECT_EQ(ReadFile(program / "Tavrel.ini"), programSettings);
    EXPECT_THAT(ProgramFolder(), ElementsAre("Tavrel.ini", "library"));
}

TEST_F(InstalledStartup, TheUsersOwnSettingsAreReadFirstAndTakeTheChanges) {
    // The user's file names a folder without the service: asked, and the answer goes there.
    fs::create_directories(UserSettings().parent_path());
    // The user's file names the test folder itself, which lacks the service, so the question comes
    // even though the program's file names a good folder.
    std::ofstream(UserSettings()) << "[Tavrel]\nCorvanePath=" << folder.string() << "/\n";
    Fake();
    dialogs.answers = {CompleteService};
    Start(Program());
    EXPECT_THAT(dialogs.log, ElementsAre(Message, Chooser));
    ASSERT_TRUE(form->FPalette);
    // The answer goes into the user's file; the program folder keeps only what the test put there.
    EXPECT_EQ(ReadFile(UserSettings()), "[Tavrel]\nCorvanePath=" + CompleteService + "\n");
    EXPECT_THAT(ProgramFolder(), ElementsAre("Tavrel.ini", "library"));
    delete form;
    form = nullptr;
    // The library is unloaded so the second Start loads it again.
    UnloadCorvaneLibrary();

    // The user's folder stands where the program's names one without the service.
    WriteProgramSettings((folder / "gone/").string());
    const std::string programSettings = ReadFile(program / "Tavrel.ini");
    dialogs.log.clear();
    Start(Program());
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_TRUE(form->FPalette);
    EXPECT_EQ(ReadFile(UserSettings()), "[Tavrel]\nCorvanePath=" + CompleteService + "\n");
    EXPECT_EQ(ReadFile(program / "Tavrel.ini"), programSettings);
}

// ---- exit ----

class ExitSteps : public HostTest {
protected:
    // Unload hook for the fake service: records whether the renderer handle was already cleared
    // when the service went away.
    static void CorvaneUnloaded(void* user) {
        static_cast<ExitSteps*>(user)->rendererLoadedAtCorvaneUnload = LfWrapperHandle != nullptr;
        static_cast<ExitSteps*>(user)->corvaneUnloaded = true;
    }
    // Starts true so the check below fails unless the hook ran and found the renderer gone.
    bool rendererLoadedAtCorvaneUnload = true;
    bool corvaneUnloaded = false;
};

// The exit steps run once a process: checked in a process of their own.
TEST_F(ExitSteps, RendererGoesBeforeTheMaterialLibraryService) {
    ExpectInAFreshProcess([this] {
        fakelf::Install(FAKE_LFWRAPPER, HOST_TEST_SERVICES_DIR);
        LoadLfWrapper();
        ASSERT_NE(LfWrapperHandle, nullptr);
        LoadCorvaneLibrary(CompleteService);
        ASSERT_TRUE(CorvaneLibraryLoaded());
        {
            // The binding's reference is the only one, so the service is gone at its unload.
            fake_cvn::FakeCorvaneModule service(CompleteService + "CorvaneLib.dll");
            // The hook is set in this scope; once the local module object ends, the binding's
            // reference is what keeps the service loaded until RunExitSteps.
            service->onUnload = &CorvaneUnloaded;
            service->onUnloadUser = this;
        }
        RunExitSteps();
        EXPECT_TRUE(corvaneUnloaded);
        // The renderer was unloaded before the material library service.
        EXPECT_FALSE(rendererLoadedAtCorvaneUnload);
        EXPECT_FALSE(CorvaneLibraryLoaded());
        fakelf::Uninstall(HOST_TEST_SERVICES_DIR);
    });
}

// Loads the material service, has it divide by zero and overflow as it unloads, runs the
// exit steps and gives 0 when the process lived through them with every floating-point
// exception masked afterwards.
int ExitWithAServiceThatDividesByZero() {
    LoadCorvaneLibrary(CompleteService);
    if (!CorvaneLibraryLoaded()) return 2;
    {
        fake_cvn::FakeCorvaneModule service(CompleteService + "CorvaneLib.dll");
        service->onUnload = [](void*) {
            // volatile keeps the division and the product from being folded at compile time, so
            // they run during the unload: 1/0 and 1e308 × 1e308 overflow.
            volatile double zero = 0.0, one = 1.0, huge = 1e308;
            volatile double quotient = one / zero, product = huge * huge;
            (void)quotient;
            (void)product;
        };
    }
    RunExitSteps();
    // Each failure has its own exit code, so a nonzero code shows which step went wrong.
    if (CorvaneLibraryLoaded()) return 3;
#if defined(__x86_64__) || defined(__i386__)
    // The low six bits of the x87 control word and bits 7 to 12 of MXCSR are the six exception
    // mask bits; 0x3F means every one is set.
    if ((platform::GetX87ControlWord() & 0x3F) != 0x3F) return 4;
    if (((platform::GetMXCSR() >> 7) & 0x3F) != 0x3F) return 5;
#endif
    return 0;
}

// The material service's unload and what follows it run with every floating-point exception
// masked: a division by zero or an overflow there gives infinity, never a fatal signal.
TEST_F(ExitSteps, NoFloatingPointTrapDuringTheServiceUnload) {
    // Puts the floating-point control words back when the test ends.
    const SavedFloatingPoint savedFloatingPoint;
    // The threadsafe style re-executes the test binary for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::_Exit skips atexit handlers and static destructors, so the exit code is exactly the
    // function's result.
    EXPECT_EXIT(std::_Exit(ExitWithAServiceThatDividesByZero()), ::testing::ExitedWithCode(0), "");
}

} // namespace
