// "RENDER" against the fake services: the scene's calls, the color text, the console
// request, and what an error leaves behind.
#include "HostTestSupport.h"

#include "FakeLfWrapperSupport.h"
#include "lf/LfWrapperLoader.h"

#include "LfPreviewScene.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Stands in for the platform's console: the first request makes the console, later ones
// fail. Records whether the renderer service was loaded at each request.
struct ConsoleRecord {
    std::vector<bool> serviceLoadedAtRequest;
    static ConsoleRecord& Get() {
        static ConsoleRecord record;
        return record;
    }
    static bool Request() {
        Get().serviceLoadedAtRequest.push_back(LfWrapperHandle != nullptr);
        return Get().serviceLoadedAtRequest.size() == 1;
    }
};

// The last line, or "(none)" when there is none.
std::string LastLine(const std::vector<std::string>& lines) {
    return lines.empty() ? "(none)" : lines.back();
}

int CountStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// The started window with the fake renderer behind the bare name "LfWrapper.dll", not yet
// loaded; the window is active so that typing and clicks reach it.
class Render : public StartedHostTest {
protected:
    void SetUp() override {
        savedFloatingPoint_.emplace();
        UnloadLfWrapper();
        fakelf::Install(FAKE_LFWRAPPER, HOST_TEST_SERVICES_DIR);
        ConsoleRecord::Get().serviceLoadedAtRequest.clear();
        savedConsoleRequest_ = ConsoleRequest;
        ConsoleRequest = &ConsoleRecord::Request;
        StartedHostTest::SetUp();
        QWindow* window = form->Widget()->windowHandle();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void TearDown() override {
        StartedHostTest::TearDown();
        ConsoleRequest = savedConsoleRequest_;
        UnloadLfWrapper();
        fakelf::Uninstall(HOST_TEST_SERVICES_DIR);
        savedFloatingPoint_.reset();
    }

    QWindow* Window() const { return form->Widget()->windowHandle(); }

    // Presses and releases the mouse over "RENDER", as a user does.
    void ClickRender() {
        QWidget* button = form->Button1->Widget();
        QTest::mouseClick(Window(), Qt::LeftButton, {},
                          button->mapTo(form->Widget(), button->rect().center()));
    }
    // Types text over the whole of an edit.
    void Type(ui::TEdit* edit, const std::string& text) {
        edit->SetFocus();
        edit->SelectAll();
        QTest::keyClick(Window(), Qt::Key_Delete);
        for (char c : text) QTest::keyClick(Window(), c);
        ASSERT_EQ(edit->Text(), text);
    }

    std::string ImageFile() const { return (folder / "Tavrel.tga").string(); }
    const std::vector<bool>& ConsoleRequests() const {
        return ConsoleRecord::Get().serviceLoadedAtRequest;
    }

private:
    bool (*savedConsoleRequest_)() = nullptr;
    std::optional<SavedFloatingPoint> savedFloatingPoint_;
};

TEST_F(Render, BuildsThePreviewSceneInOrderWithItsValues) {
    DropFile("/lib/red plastic.cvmat");
    Fake().calls.clear();
    ClickRender();

    EXPECT_TRUE(dialogs.log.empty());
    std::vector<std::string> expected = fakelf::PreviewSceneLightCalls();
    for (const std::string& line : fakelf::PreviewSceneCallsAfterMaterial(21, ImageFile(), 200, 200))
        expected.push_back(line);
    EXPECT_THAT(fakelf::Calls(), ElementsAreArray(expected));
    EXPECT_EQ(ImageFile(), form->ImageFileName());
    // The material step, on the proxy that the renderer gave.
    EXPECT_THAT(Fake().Texts(), ElementsAre("OpenLibrary /lib/red plastic.cvmat",
                                            "AssignParameterValue 11 Color @vc3 1.0 1.0 1.0",
                                            "GetRenderIdent 11 1", "CloseLibrary 11"));
    EXPECT_THAT(ConsoleRequests(), ElementsAre(false)) << "the console comes before the load";
    EXPECT_EQ(form->FMaterialFile, "/lib/red plastic.cvmat");
}

// Tools, tests and benchmarks build the preview scene with lfwrapper::BuildPreviewScene;
// it makes the very calls of the click, the material made where the click makes it.
TEST_F(Render, TheSharedPreviewSceneIsTheClicksScene) {
    DropFile("/lib/red plastic.cvmat");
    ClickRender();
    const std::vector<std::string> click = fakelf::Calls();
    ASSERT_FALSE(click.empty());

    UnloadLfWrapper(); // a fresh load numbers from 1 again
    LoadLfWrapper();
    const TLfWrapperEntries& lf = LfWrapperEntries;
    const LfHandle proxy = lf.CreateLocalSceneProxy();
    const LfIdent camera = lfwrapper::BuildPreviewScene(lf, proxy, ImageFile().c_str(),
                                                        [] { return LfIdent{21}; });
    lf.LSP_Render(proxy, camera, lfwrapper::Preview::kSize, lfwrapper::Preview::kSize);
    lf.DestroyLocalSceneProxy(proxy);
    EXPECT_THAT(fakelf::Calls(), ElementsAreArray(click));
}

TEST_F(Render, MaterialGetsTheColorTextAsTypedOrAsTheSliderWroteIt) {
    DropFile("/lib/a.cvmat");
    ASSERT_TRUE(form->edtColorR->Enabled());
    struct Case {
        const char* what;
        std::function<void()> edit;
        const char* text;
    };
    const Case cases[] = {
        {"at start", [] {}, "1.0 1.0 1.0"},
        {"red slider moved to 500", [&] { form->tbrColorR->SetPosition(500); }, "0.500 1.0 1.0"},
        // The click takes the focus first, so the edit is left and normalised before.
        {"green typed, edit left by the click", [&] { Type(form->edtColorG, "0.25"); },
         "0.500 0.250 1.0"},
        {"blue typed beyond the slider's range", [&] { Type(form->edtColorB, "2"); },
         "0.500 0.250 2"},
        {"red typed where the slider already stands", [&] { Type(form->edtColorR, "0.5"); },
         "0.5 0.250 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        Fake().calls.clear();
        ClickRender();
        ASSERT_NE(Fake().Last("AssignParameterValue"), nullptr);
        EXPECT_THAT(Fake().Last("AssignParameterValue")->args,
                    ElementsAre("11", "Color", "@vc3", c.text));
    }
    EXPECT_EQ(CountStartingWith(fakelf::Calls(), "LSP_Render("), 5);
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(Render, MaterialWithoutColorStillGetsTheAssignment) {
    Fake().searchResult = 0;
    DropFile("/lib/plain.cvmat");
    ASSERT_FALSE(form->edtColorR->Enabled());
    Fake().calls.clear();
    ClickRender();
    EXPECT_THAT(Fake().Texts(), ElementsAre("OpenLibrary /lib/plain.cvmat",
                                            "AssignParameterValue 11 Color @vc3 1.0 1.0 1.0",
                                            "GetRenderIdent 11 1", "CloseLibrary 11"));
    EXPECT_EQ(LastLine(fakelf::Calls()), "DestroyLocalSceneProxy(1)");
    EXPECT_EQ(CountStartingWith(fakelf::Calls(), "LSP_Render(1, 11, 200, 200)"), 1);
}

TEST_F(Render, SecondClickAsksForTheConsoleAgainAndFindsTheServiceLoaded) {
    DropFile("/lib/a.cvmat");
    ClickRender();
    const platform::ModuleHandle loaded = LfWrapperHandle;
    ASSERT_NE(loaded, nullptr);
    ClickRender();

    // One console: the second request fails and the click goes on.
    EXPECT_THAT(ConsoleRequests(), ElementsAre(false, true));
    EXPECT_EQ(LfWrapperHandle, loaded);
    // The module was not loaded afresh: its record and its numbering run on (a fresh load
    // would start again at 1), and the second scene renders to the same file.
    const std::vector<std::string> calls = fakelf::Calls();
    EXPECT_EQ(CountStartingWith(calls, "CreateLocalSceneProxy()"), 2);
    EXPECT_THAT(calls, testing::Contains("CreateLocalSceneProxy() = 12"));
    EXPECT_THAT(calls, testing::Contains("LSP_Render(12, 22, 200, 200)"));
    EXPECT_EQ(CountStartingWith(calls, "AL_Add_String(19, \"" + ImageFile() + "\")"), 1);
    EXPECT_EQ(LastLine(calls), "DestroyLocalSceneProxy(12)");
    EXPECT_TRUE(dialogs.log.empty());
}

class ErrorInTheMaterialStep : public Render, public testing::WithParamInterface<const char*> {};

TEST_P(ErrorInTheMaterialStep, LeavesNoLibraryAndNoProxyAndReachesTheErrorBox) {
    const std::string entry = GetParam();
    DropFile("/lib/a.cvmat");
    Fake().calls.clear();
    Fake().throwIn = entry;
    ClickRender();

    EXPECT_THAT(dialogs.log, ElementsAre("error fake failure in " + entry));
    // The library opened is closed, and nothing of the scene follows the failure.
    EXPECT_EQ(Fake().Count("CloseLibrary"), entry == "OpenLibrary" ? 0 : 1);
    if (entry != "OpenLibrary") {
        EXPECT_EQ(LastLine(Fake().Texts()), "CloseLibrary 11");
    }
    std::vector<std::string> expected = fakelf::PreviewSceneLightCalls();
    expected.push_back("DestroyLocalSceneProxy(1)");
    EXPECT_THAT(fakelf::Calls(), ElementsAreArray(expected));

    // The window is usable afterwards: the next click renders.
    Fake().throwIn.clear();
    dialogs.log.clear();
    ClickRender();
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(CountStartingWith(fakelf::Calls(), "LSP_Render("), 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, ErrorInTheMaterialStep,
                         testing::Values("OpenLibrary", "AssignParameterValue", "GetRenderIdent"));

struct LoadFailure {
    const char* service; // the file behind "LfWrapper.dll", or none
    const char* message;
};
void PrintTo(const LoadFailure& failure, std::ostream* out) { *out << failure.message; }

class ServiceLoadFails : public Render, public testing::WithParamInterface<LoadFailure> {};

TEST_P(ServiceLoadFails, ShowsItsMessageAndALaterClickLoadsAgain) {
    fakelf::Uninstall(HOST_TEST_SERVICES_DIR);
    if (GetParam().service) fakelf::Install(GetParam().service, HOST_TEST_SERVICES_DIR);
    DropFile("/lib/a.cvmat");
    Fake().calls.clear();
    ClickRender();

    EXPECT_THAT(dialogs.log, ElementsAre(std::string("error ") + GetParam().message));
    EXPECT_EQ(LfWrapperHandle, nullptr);
    EXPECT_TRUE(Fake().calls.empty()) << "no material step";
    EXPECT_THAT(ConsoleRequests(), ElementsAre(false)) << "the console is asked for first";

    fakelf::Install(FAKE_LFWRAPPER, HOST_TEST_SERVICES_DIR);
    dialogs.log.clear();
    ClickRender();
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(LastLine(fakelf::Calls()), "DestroyLocalSceneProxy(1)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceLoadFails,
    testing::Values(LoadFailure{nullptr, "Can't open LFWrapper.dll!"},
                    LoadFailure{FAKE_LFWRAPPER_NO_RADIOSITY, "LFWrapper.dll is invalid version!"}));

TEST_F(Render, ClickBeforeAnyDropDoesNothing) {
    ClickRender();
    ClickRender();
    EXPECT_TRUE(ConsoleRequests().empty());
    EXPECT_EQ(LfWrapperHandle, nullptr);
    EXPECT_TRUE(Fake().calls.empty());
    EXPECT_TRUE(dialogs.log.empty());
}

} // namespace
