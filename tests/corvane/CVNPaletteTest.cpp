/*
 * Checks the palette wrapper against the fake service inside a real, shown Qt window. Creation
 * registers drag and drop hooks with the palette itself as user pointer, and ShowIn and
 * UpdateBounds pass the host's handle and bounds. The hooks, called here directly with screen
 * points, resolve each point to a control of the program and then ask the wrapper's handlers.
 * SetUp builds the form and panels, waits for the window to be exposed so widgets map to screen
 * points, and clears the fake's record so each test sees only its own calls. A last test shows an
 * unloaded service is never called.
 */
#include "corvane/CVNPalette.h"

#include "CorvaneTestSupport.h"
#include "ui/Ui.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gmock/gmock.h>
#include <memory>
#include <stdexcept>

using testing::ElementsAre;

namespace {

// A shown window with a palette panel (client 300 x 200), a drop panel, a panel that is
// no drop target, and an unregistered widget inside the palette panel standing in for the
// service's own palette window.
class PaletteTest : public FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        form = std::make_unique<ui::TForm>();
        form->SetBounds(100, 100, 400, 400);
        host = new ui::TPanel(form.get());
        host->SetBevelOuter(ui::bvNone);
        host->SetBounds(0, 100, 300, 200);
        target = new ui::TPanel(form.get());
        target->SetBounds(0, 0, 300, 40);
        other = new ui::TPanel(form.get());
        other->SetBounds(0, 50, 300, 40);
        // A plain QWidget, not a ui control, inside host; points on it are expected to resolve to
        // host.
        foreign = new QWidget(host->Widget());
        foreign->setGeometry(10, 10, 100, 100);
        foreign->show();
        form->Show();
        // Drags and drops are given screen points from mapToGlobal, so the window must be on
        // screen before any test maps a widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()->windowHandle()));
        Fake().calls.clear();
    }
    void TearDown() override {
        // The palette is reset before the form that holds its host panel.
        palette.reset();
        form.reset();
        FakeServiceTest::TearDown();
    }

    TCVNPalette& MakePalette() {
        // The fixture keeps the palette so a test can reset it at a chosen moment and see the
        // release.
        palette = std::make_unique<TCVNPalette>("/lib/library/");
        return *palette;
    }
    static ui::TPoint Screen(QWidget* widget) {
        // Five pixels into the widget, in global coordinates, so the point lands inside it rather
        // than on its edge.
        const QPoint p = widget->mapToGlobal(QPoint(5, 5));
        return {p.x(), p.y()};
    }
    static ui::TPoint Screen(ui::TControl* control) { return Screen(control->Widget()); }

    uint8_t Drag(ui::TPoint at, uint32_t kind) {
        // 0xAA is neither 0 nor 1, so each expectation shows that the hook wrote the accept byte
        // itself.
        uint8_t accept = 0xAA;
        Fake().dragHook(Fake().dragUser, at.X, at.Y, kind, &accept);
        return accept;
    }
    void Drop(ui::TPoint at, const char* fileName) {
        Fake().dropHook(Fake().dropUser, at.X, at.Y, fileName);
    }

    std::unique_ptr<ui::TForm> form;
    ui::TPanel* host = nullptr;
    ui::TPanel* target = nullptr;
    ui::TPanel* other = nullptr;
    QWidget* foreign = nullptr;
    std::unique_ptr<TCVNPalette> palette;
};

// Creation calls CreatePaletteForm with the folder, then registers both hooks for handle 7.
// Afterwards, UpdateBounds before showing sends nothing, SetVisibleTab goes out at once, and a
// second ShowIn into the same host adds nothing.
TEST_F(PaletteTest, CreationShowingAndDestructionTalkToTheService) {
    TCVNPalette& p = MakePalette();
    EXPECT_EQ(p.Handle(), 7u);
    EXPECT_EQ(p.LibraryFolder(), "/lib/library/");
    EXPECT_THAT(Fake().Texts(), ElementsAre("CreatePaletteForm /lib/library/",
                                            "RegistProcDragNotify 7", "RegistProcDropNotify 7"));
    EXPECT_EQ(Fake().dragUser, &p);
    EXPECT_EQ(Fake().dropUser, &p);
    EXPECT_EQ(Fake().dragHook, &TCVNPalette::DragNotifyProc);
    EXPECT_EQ(Fake().dropHook, &TCVNPalette::DropNotifyProc);
    Fake().calls.clear();

    p.UpdateBounds(); // not shown yet
    p.SetVisibleTab("material");
    p.ShowIn(host);
    p.ShowIn(host); // already there
    EXPECT_EQ(p.ParentControl(), host);
    EXPECT_THAT(Fake().Texts(),
                ElementsAre("SetProperty 7 VisibleTab material",
                            "ShowPaletteForm 7 " + std::to_string(host->Handle()),
                            "SetBoundsRect 7 0 0 300 200"));

    Fake().calls.clear();
    // By default UpdateBounds sends the host's client rect from 0, 0. Once BoundsControl is set,
    // it sends that control's bounds in the order SetBounds takes them.
    host->SetBounds(0, 100, 250, 150);
    p.UpdateBounds();
    p.BoundsControl = other;
    other->SetBounds(10, 20, 30, 40);
    p.UpdateBounds();
    EXPECT_THAT(Fake().Texts(),
                ElementsAre("SetBoundsRect 7 0 0 250 150", "SetBoundsRect 7 10 20 30 40"));

    Fake().calls.clear();
    palette.reset();
    EXPECT_THAT(Fake().Texts(), ElementsAre("ReleasePaletteForm 7"));
}

// A zero palette handle is still shown, with 0 as the argument, but destroying the palette
// releases nothing.
TEST_F(PaletteTest, PaletteWithoutHandleReleasesNothing) {
    Fake().paletteHandle = 0;
    MakePalette().ShowIn(host);
    EXPECT_EQ(Fake().Last("ShowPaletteForm")->args[0], "0");
    Fake().calls.clear();
    palette.reset();
    EXPECT_TRUE(Fake().calls.empty());
}

// Only controls added by AddDropTarget reach OnDragOver, which starts with accept false. Its
// answer is written back as byte 1 or 0. AddDropTarget returns the new entry's index.
TEST_F(PaletteTest, DragIsAskedOfDropTargetsOnly) {
    TCVNPalette& p = MakePalette();
    p.ShowIn(host);
    EXPECT_EQ(p.AddDropTarget(target), 0);
    std::vector<std::pair<ui::TObject*, int>> asked;
    p.OnDragOver = [&](ui::TObject* sender, uint8_t kind, bool& accept) {
        EXPECT_FALSE(accept);
        asked.emplace_back(sender, kind);
        accept = kind == 1;
    };

    EXPECT_EQ(Drag(Screen(target), 1), 1);
    EXPECT_EQ(Drag(Screen(target), 2), 0);
    EXPECT_EQ(Drag(Screen(target), 0x101), 1) << "only the low 8 bits are the kind";
    EXPECT_THAT(asked, ElementsAre(std::pair<ui::TObject*, int>(target, 1),
                                   std::pair<ui::TObject*, int>(target, 2),
                                   std::pair<ui::TObject*, int>(target, 1)));
    asked.clear();
    // other is no target, foreign resolves to host, which is not one yet, and a point off the
    // program's windows finds no control, so none reach the handler.
    EXPECT_EQ(Drag(Screen(other), 1), 0);
    EXPECT_EQ(Drag(Screen(foreign), 1), 0) << "resolves to the palette panel";
    EXPECT_EQ(Drag({1270, 1010}, 1), 0) << "no window of the program";
    EXPECT_TRUE(asked.empty());

    // A control added twice stands twice; acceptance is the same.
    EXPECT_EQ(p.AddDropTarget(host), 1);
    // host now stands at 1 and 2, making three entries, yet a drag over foreign asks the handler
    // only once, with host as sender.
    EXPECT_EQ(p.AddDropTarget(host), 2);
    EXPECT_EQ(p.DropTargets().size(), 3u);
    EXPECT_EQ(Drag(Screen(foreign), 1), 1);
    EXPECT_THAT(asked, ElementsAre(std::pair<ui::TObject*, int>(host, 1)));

    // Without OnDragOver a drop target accepts any kind.
    p.OnDragOver = nullptr;
    EXPECT_EQ(Drag(Screen(target), 7), 1);
    EXPECT_EQ(Drag(Screen(other), 7), 0);
}

// OnDragNotify sees the raw point and kind before any hit test. When it accepts (x 1270), the byte
// is 1 and OnDragOver is never asked, even though the point is off every window.
TEST_F(PaletteTest, RawDragHandlerThatAcceptsSkipsTheHitTest) {
    TCVNPalette& p = MakePalette();
    p.AddDropTarget(target);
    int dragOvers = 0;
    p.OnDragOver = [&](ui::TObject*, uint8_t, bool& accept) {
        ++dragOvers;
        accept = true;
    };
    std::vector<int> raw;
    p.OnDragNotify = [&](int32_t x, int32_t y, uint8_t kind, bool& accept) {
        EXPECT_FALSE(accept);
        raw = {x, y, kind};
        accept = x == 1270;
    };
    EXPECT_EQ(Drag({1270, 1010}, 5), 1);
    EXPECT_THAT(raw, ElementsAre(1270, 1010, 5));
    EXPECT_EQ(dragOvers, 0);
    // A raw handler that does not accept leaves the rest to the hit test.
    EXPECT_EQ(Drag(Screen(target), 5), 1);
    EXPECT_EQ(dragOvers, 1);
}

// OnDrop gets whatever control is at the point, drop target or not: target, other, and host for
// the foreign widget. A point with no control drops nothing, and a null file name arrives as an
// empty text.
TEST_F(PaletteTest, DropGoesToTheControlAtThePointTargetOrNot) {
    TCVNPalette& p = MakePalette();
    p.AddDropTarget(target);
    std::vector<std::pair<ui::TObject*, std::string>> drops;
    p.OnDrop = [&](ui::TObject* sender, const std::string& file) { drops.emplace_back(sender, file); };

    Drop(Screen(target), "/m/a.cvn");
    Drop(Screen(other), "/m/b.cvn");
    Drop(Screen(foreign), "/m/c.cvn");
    Drop({1270, 1010}, "/m/d.cvn");
    Drop(Screen(target), nullptr);
    using Dropped = std::pair<ui::TObject*, std::string>;
    EXPECT_THAT(drops, ElementsAre(Dropped(target, "/m/a.cvn"), Dropped(other, "/m/b.cvn"),
                                   Dropped(host, "/m/c.cvn"), Dropped(target, "")));

    // The raw handler is asked first and may keep the drop for itself.
    drops.clear();
    std::vector<std::string> raw;
    p.OnDropNotify = [&](int32_t, int32_t, const std::string& file, bool& handled) {
        EXPECT_FALSE(handled);
        raw.push_back(file);
        handled = file == "/m/kept.cvn";
    };
    // handled set true keeps the drop in the raw handler; false passes the same file on to OnDrop.
    Drop(Screen(target), "/m/kept.cvn");
    Drop(Screen(target), "/m/passed.cvn");
    EXPECT_THAT(raw, ElementsAre("/m/kept.cvn", "/m/passed.cvn"));
    EXPECT_THAT(drops, ElementsAre(Dropped(target, "/m/passed.cvn")));

    // Without OnDrop only the raw handler hears of it.
    p.OnDrop = nullptr;
    Drop(Screen(target), "/m/e.cvn");
    EXPECT_EQ(raw.back(), "/m/e.cvn");
}

// Exceptions from the handlers are shown in the error box (dialogs.errors) and do not leave the
// hook. A drag whose handler throws is answered 0, even though it set accept before throwing.
TEST_F(PaletteTest, HandlerErrorsReachTheErrorBoxAndStopAtTheHook) {
    TCVNPalette& p = MakePalette();
    p.AddDropTarget(target);
    p.OnDragOver = [](ui::TObject*, uint8_t, bool& accept) {
        accept = true;
        throw std::runtime_error("drag failed");
    };
    p.OnDrop = [](ui::TObject*, const std::string&) { throw std::runtime_error("drop failed"); };
    EXPECT_EQ(Drag(Screen(target), 1), 0);
    EXPECT_NO_THROW(Drop(Screen(target), "/m/a.cvn"));
    EXPECT_THAT(dialogs.errors, ElementsAre("drag failed", "drop failed"));
}

// A throw while registering the drop hook makes the constructor throw, after it has released the
// form 7 it created.
TEST_F(PaletteTest, FailedCreationReleasesWhatWasMade) {
    Fake().throwIn = "RegistProcDropNotify";
    EXPECT_THROW(MakePalette(), std::runtime_error);
    EXPECT_EQ(Fake().calls.back().Text(), "ReleasePaletteForm 7");
}

// The service was loaded and given up; its module stays mapped, by the test, with its record.
TEST(PaletteWithoutService, CallsNothing) {
    fake_cvn::FakeCorvaneModule fake(std::string(TAVREL_FAKE_CORVANE_COMPLETE) + "CorvaneLib.dll");
    ASSERT_TRUE(fake.Loaded());
    LoadCorvaneLibrary(TAVREL_FAKE_CORVANE_COMPLETE);
    UnloadCorvaneLibrary();
    ASSERT_FALSE(CorvaneLibraryLoaded());
    fake->calls.clear();
    ui::TForm form;
    auto* panel = new ui::TPanel(&form);
    {
        // With no service the handle is 0, and showing, the tab, bounds and AddDropTarget call
        // nothing; AddDropTarget still gives index 0.
        TCVNPalette p("/lib/library/");
        EXPECT_EQ(p.Handle(), 0u);
        p.SetVisibleTab("material");
        p.ShowIn(panel);
        p.UpdateBounds();
        EXPECT_EQ(p.AddDropTarget(panel), 0);
    }
    EXPECT_THAT(fake->Texts(), testing::IsEmpty());
}

} // namespace
