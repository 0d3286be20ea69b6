/*
 * Tests of the window layer's controls, driven through real Qt widgets. The UiTest fixture sends
 * every dialog to a ScriptedDialogs recorder for the length of a test. MakeForm gives each test a
 * shown, active form. Key and mouse events go in through QTest on the form's window, and the tests
 * check the order of handler calls in logs they fill themselves. Further tests cover slider change
 * rules as a table, edit exit and key handling, FindControl, the error box raised from handlers,
 * the bitmap byte order, and number text with a settable decimal separator.
 */
#include "platform/Exception.h"
#include "ui/Ui.h"

#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ui;

namespace {

class UiTest : public ::testing::Test {
protected:
    // Messages and errors now land in the dialogs member. TearDown clears the hook so no later
    // code reaches this fixture's recorder once it is destroyed.
    void SetUp() override { SetDialogs(&dialogs); }
    void TearDown() override { SetDialogs(nullptr); }

    // A shown, active form of 328 x 453.
    TForm* MakeForm() {
        // Each call replaces any form an earlier call made.
        form = std::make_unique<TForm>();
        form->SetClientSize(328, 453);
        form->SetBounds(100, 100, 328, 453);
        form->Show();
        // The native window handle exists only once the form is shown. Key events sent to the
        // window reach its focused control only while it is active, so the wait has to succeed
        // before any typing.
        QWindow* window = form->Widget()->windowHandle();
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return form.get();
    }

    // Valid only after MakeForm, since form is empty until then.
    QWindow* Window() { return form->Widget()->windowHandle(); }
    // The centre of a control in the window's coordinates.
    QPoint Centre(const TControl* control) {
        // The control's widget must lie inside the form's widget for mapTo to give window
        // coordinates.
        return control->Widget()->mapTo(form->Widget(), control->Widget()->rect().center());
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<TForm> form;
};

// ---- the slider's change rules ----

struct SliderCase {
    // Streamed after each check, so a failure names its row of the table.
    const char* what;
    int start;
    int set;
    int position; // expected afterwards
    int changes;  // expected OnChange calls
};

// Every row of the table runs with a fresh fixture, form and dialogs.
class SliderRules : public UiTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderRules, SetPositionClampsAndCallsOnChangeOnlyOnAChange) {
    const SliderCase& c = GetParam();
    MakeForm();
    auto* bar = new TTrackBar(form.get());
    bar->SetMax(1000);
    // The starting position is set before OnChange is hooked, so reaching it is never counted.
    bar->SetPosition(c.start);
    std::vector<int> seen; // the position each call sees
    bar->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, bar);
        seen.push_back(bar->Position());
    };
    // For the row "clamped above, moves": 500 plus a set of 2000 clamps to 1000, which is a
    // change, so exactly one call sees 1000.
    bar->SetPosition(c.set);
    EXPECT_EQ(bar->Position(), c.position) << c.what;
    ASSERT_EQ(int(seen.size()), c.changes) << c.what;
    if (c.changes) {
        EXPECT_EQ(seen.front(), c.position) << "stored before the handler runs";
    }
}

// A call is expected exactly when the clamped value differs from the start. Both {1000, 2000} and
// {0, -5} clamp back onto their start and make no call.
INSTANTIATE_TEST_SUITE_P(Table, SliderRules,
                         ::testing::Values(SliderCase{"same position", 500, 500, 500, 0},
                                           SliderCase{"new position", 1000, 500, 500, 1},
                                           SliderCase{"clamped above, moves", 500, 2000, 1000, 1},
                                           SliderCase{"clamped above, stays", 1000, 2000, 1000, 0},
                                           SliderCase{"clamped below, moves", 500, -1, 0, 1},
                                           SliderCase{"clamped below, stays", 0, -5, 0, 0}));

TEST_F(UiTest, UserMovementCallsOnChangeForEveryNotificationEvenWithoutAChange) {
    MakeForm();
    auto* bar = new TTrackBar(form.get());
    bar->SetBounds(10, 10, 144, 25);
    bar->SetMax(1000);
    // Already at the maximum, so the Right key cannot move the slider.
    bar->SetPosition(1000);
    // A line size of 1 makes Left go from 1000 to exactly 999.
    bar->SetLineSize(1);
    std::vector<int> seen;
    bar->OnChange = [&](TObject*) { seen.push_back(bar->Position()); };
    bar->SetFocus();

    // At the end already: the key moves nothing, yet each notification reaches the handler.
    QTest::keyClick(Window(), Qt::Key_Right);
    EXPECT_EQ(bar->Position(), 1000);
    // keyClick sends a press and a release, and each one reaches the handler, so every click gives
    // two entries.
    EXPECT_EQ(seen, (std::vector<int>{1000, 1000})) << "key down and key up";

    seen.clear();
    QTest::keyClick(Window(), Qt::Key_Left);
    EXPECT_EQ(seen, (std::vector<int>{999, 999}));

    // A drag of the handle to the left end: every notification reads the new position.
    seen.clear();
    auto* slider = static_cast<QSlider*>(bar->Widget());
    // Five pixels in from the right edge is where the handle sits at the maximum, and y 12 is the
    // middle of the 25-high slider. The left point lies 40 pixels beyond the slider's edge, so the
    // drag clamps to 0.
    const QPoint handle = slider->mapTo(form->Widget(), QPoint(slider->width() - 5, 12));
    const QPoint left = slider->mapTo(form->Widget(), QPoint(-40, 12));
    QTest::mousePress(Window(), Qt::LeftButton, {}, handle);
    QTest::mouseMove(Window(), left);
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, left);
    EXPECT_EQ(bar->Position(), 0);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), 0);
    // The move has already reached 0, so the last two entries both read 0, and the release adds
    // one without a change.
    EXPECT_EQ(seen[seen.size() - 2], 0) << "the release notifies without a change";
}

// ---- edits ----

TEST_F(UiTest, EditExitAndEnterRoutesAndSwallowedKey) {
    MakeForm();
    auto* first = new TEdit(form.get());
    first->SetBounds(10, 10, 60, 18);
    auto* second = new TEdit(form.get());
    second->SetBounds(10, 40, 60, 18);
    std::vector<std::string> log;
    first->OnExit = [&](TObject* sender) {
        EXPECT_EQ(sender, first);
        log.push_back("exit " + first->Text());
    };
    // The key comes by reference: setting it to 0 drops it, and any other value goes in instead of
    // the typed one.
    first->OnKeyPress = [&](TObject*, char& key) {
        log.push_back("key " + std::to_string(int(key)));
        if (key == '\r') key = 0;
        if (key == 'x') key = 'y';
    };

    first->SetFocus();
    first->SetText("1.0");
    EXPECT_TRUE(log.empty()) << "setting the text calls no handler";
    // Selecting all three characters makes the first typed key replace "1.0".
    first->SetSelStart(0);
    first->SetSelLength(3);
    for (char c : std::string("0.5x")) QTest::keyClick(Window(), c);
    EXPECT_EQ(first->Text(), "0.5y") << "typed keys pass, a replaced key goes in replaced";

    QTest::keyClick(Window(), Qt::Key_Return);
    EXPECT_EQ(first->Text(), "0.5y");
    EXPECT_TRUE(first->Focused()) << "Enter swallowed: the focus stays";

    first->SetSelStart(1);
    first->SetSelLength(2);
    EXPECT_EQ(first->SelStart(), 1);
    EXPECT_EQ(first->SelLength(), 2);

    QTest::mouseClick(Window(), Qt::LeftButton, {}, Centre(second));
    EXPECT_TRUE(second->Focused());
    // The log holds each key as typed, before any replacement: '0' 48, '.' 46, '5' 53, 'x' 120 and
    // Enter 13. The exit comes last and sees the final text.
    EXPECT_EQ(log, (std::vector<std::string>{"key 48", "key 46", "key 53", "key 120", "key 13",
                                             "exit 0.5y"}));

    // Leaving for another window is no exit.
    log.clear();
    second->OnExit = [&](TObject*) { log.push_back("second exit"); };
    // A separate top-level form. Its activation takes the focus out of the first window
    // altogether.
    TForm other;
    other.Show();
    other.Widget()->windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.Widget()->windowHandle()));
    EXPECT_TRUE(log.empty());
}

TEST_F(UiTest, ClickMovesTheFocusToTheButtonBeforeItsHandlerRuns) {
    MakeForm();
    auto* edit = new TEdit(form.get());
    edit->SetBounds(10, 10, 60, 18);
    auto* button = new TButton(form.get());
    button->SetBounds(10, 40, 113, 25);
    button->SetCaption("RENDER");
    std::vector<std::string> log;
    edit->OnExit = [&](TObject*) { log.push_back("exit"); };
    button->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, button);
        // Focused is read inside the handler, so the entry shows whether focus moved before
        // OnClick ran.
        log.push_back(button->Focused() ? "click with focus" : "click without focus");
    };
    edit->SetFocus();
    QTest::mouseClick(Window(), Qt::LeftButton, {}, Centre(button));
    EXPECT_EQ(log, (std::vector<std::string>{"exit", "click with focus"}));
}

// Widgets that a service shows inside a panel are no controls of the window: the focus
// moving into them leaves the edit the window's active control, and the edit is left only
// when the focus goes on from there to a control (not when it comes back to the edit).
TEST_F(UiTest, EditIsNotLeftForTheWidgetsOfAServiceInsideAPanel) {
    MakeForm();
    auto* edit = new TEdit(form.get());
    edit->SetBounds(10, 10, 60, 18);
    auto* button = new TButton(form.get());
    button->SetBounds(10, 40, 113, 25);
    auto* panel = new TPanel(form.get());
    panel->SetBounds(0, 164, 328, 289);
    // A plain Qt child of the panel's widget with no control behind it.
    auto* service = new QLineEdit(panel->Widget()); // a palette's search field, say
    service->setGeometry(20, 20, 120, 20);
    service->show();
    // The service field's centre, mapped once into window coordinates for every later click.
    const QPoint inService = service->mapTo(form->Widget(), service->rect().center());
    std::vector<std::string> log;
    edit->OnExit = [&](TObject*) { log.push_back("exit"); };
    button->OnClick = [&](TObject*) { log.push_back("click"); };

    edit->SetFocus();
    QTest::mouseClick(Window(), Qt::LeftButton, {}, inService);
    ASSERT_TRUE(service->hasFocus());
    QTest::mouseClick(Window(), Qt::LeftButton, {}, Centre(edit));
    ASSERT_TRUE(edit->Focused());
    EXPECT_TRUE(log.empty()) << "into the service's widgets and back is no exit";

    QTest::mouseClick(Window(), Qt::LeftButton, {}, inService);
    QTest::keyClick(Window(), Qt::Key_A);
    EXPECT_TRUE(log.empty());
    QTest::mouseClick(Window(), Qt::LeftButton, {}, Centre(button));
    EXPECT_EQ(log, (std::vector<std::string>{"exit", "click"})) << "on from there to a control";

    log.clear();
    edit->SetFocus();
    QTest::mouseClick(Window(), Qt::LeftButton, {}, inService);
    // Moving focus in code from the service field to a control still counts as leaving the edit.
    button->SetFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"exit"})) << "exactly once";
    QTest::mouseClick(Window(), Qt::LeftButton, {}, inService);
    // The exit was already reported when the focus reached the button, so coming back to the edit
    // adds nothing.
    edit->SetFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"exit"})) << "a button left is nothing to the edit";
}

// ---- FindControl ----

TEST_F(UiTest, FindControlResolvesToTheInnermostRegisteredWindowControl) {
    MakeForm();
    auto* panel = new TPanel(form.get());
    panel->SetBounds(0, 100, 200, 200);
    auto* edit = new TEdit(panel);
    edit->SetBounds(10, 10, 60, 18);
    auto* label = new TLabel(panel);
    label->SetBounds(10, 50, 40, 12);
    label->SetCaption("label");
    // A widget that belongs to no control, as a service would place inside the panel.
    auto* foreign = new QWidget(panel->Widget());
    foreign->setGeometry(100, 100, 50, 50);
    foreign->show();

    // Turns a point local to a control into the screen coordinates that FindControl takes.
    auto screen = [](const TControl* control, QPoint at) {
        const QPoint p = control->Widget()->mapToGlobal(at);
        return TPoint{p.x(), p.y()};
    };
    EXPECT_EQ(FindControl(screen(edit, {5, 5})), edit);
    const QPoint foreignPoint = foreign->mapToGlobal(QPoint(10, 10));
    // The point lies in the foreign widget, which no control owns, so it resolves to the panel
    // that holds it.
    EXPECT_EQ(FindControl({foreignPoint.x(), foreignPoint.y()}), panel);
    EXPECT_EQ(FindControl(screen(label, {2, 2})), panel) << "a label has no window of its own";
    EXPECT_EQ(FindControl(screen(form.get(), {300, 50})), form.get());
    // MakeForm placed the form at 100,100 at a size of 328 by 453, so this point falls outside it.
    EXPECT_EQ(FindControl({1270, 1010}), nullptr) << "no window of the program there";
}

// ---- the standard error box and the loop ----

TEST_F(UiTest, HandlerThatRaisesShowsTheErrorBoxAndTheLoopGoesOn) {
    // The test builds its own application object so that its Run loop and Terminate can be
    // exercised.
    int argc = 1;
    char name[] = "ui_tests";
    char* argv[] = {name, nullptr};
    TApplication app(argc, argv);
    app.Initialize();
    TForm* main = nullptr;
    app.CreateForm(main);
    TButton* button = new TButton(main);
    button->SetBounds(10, 10, 80, 25);
    bool shown = false;
    bool afterTerminate = false;
    bool laterEvent = false;
    main->OnShow = [&](TObject*) {
        EXPECT_FALSE(main->Widget()->isVisible()) << "OnShow runs before the window shows";
        shown = true;
    };
    button->OnClick = [&](TObject*) { throw platform::Exception("Render failed"); };
    // Queued so that it runs only once Run has started. The click raises from OnClick, and the
    // nested timer firing afterwards shows the loop kept going after the error box.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(main->Widget()->windowHandle(), Qt::LeftButton, {},
                          button->Widget()->geometry().center());
        QTimer::singleShot(0, [&] {
            laterEvent = true;
            // Terminate is called inside a dispatched handler, and the flag set after it proves
            // the handler still runs to its end.
            Dispatch([&] {
                app.Terminate();
                afterTerminate = true; // the handler runs to its end
            });
        });
    });
    app.Run();
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Render failed"});
    EXPECT_TRUE(laterEvent);
    EXPECT_TRUE(afterTerminate);
    EXPECT_TRUE(app.Terminated());
    // The application keeps a non-zero handle even after it has terminated.
    EXPECT_NE(app.Handle(), 0u);

    // Outside the loop the dispatcher reports too, and says whether the handler succeeded.
    EXPECT_FALSE(Dispatch([] { throw std::runtime_error("from a hook"); }));
    EXPECT_TRUE(Dispatch([] {}));
    EXPECT_EQ(dialogs.errors.back(), "from a hook");
}

// ---- bitmaps ----

TEST(Bitmap, RowsFromTheTopInBlueGreenRedFourthByteOrder) {
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetWidth(2);
    bitmap.SetHeight(2);
    const uint32_t p0 = 0x00FF0000; // bytes 00 00 FF 00: pure red
    // As an example, p1 is stored little-endian as the bytes 78 56 34 12: blue 0x78, green 0x56,
    // red 0x34 and a fourth byte 0x12. p2's fourth byte is 0xAA.
    const uint32_t p1 = 0x12345678, p2 = 0xAA00FF00, p3 = 0x000000FF;
    bitmap.ScanLine(0)[0] = p0;
    bitmap.ScanLine(0)[1] = p1;
    bitmap.ScanLine(1)[0] = p2;
    bitmap.ScanLine(1)[1] = p3;
    const auto* bytes = reinterpret_cast<const uint8_t*>(bitmap.ScanLine(0));
    EXPECT_EQ(bytes[2], 0xFF); // red is the third byte
    EXPECT_EQ(bytes[0] + bytes[1] + bytes[3], 0);

    const QImage image = bitmap.ToImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0)) << "the fourth byte does not hide it";
    // The fourth bytes 0x12 here and 0xAA below leave the colours unchanged.
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0x34, 0x56, 0x78));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0xFF, 0));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 0xFF));

    TBitmap copy = bitmap;
    copy.ScanLine(0)[1] = 0;
    EXPECT_EQ(bitmap.ScanLine(0)[1], p1) << "the fourth byte is kept; copies are separate";

    // Growing to 3 by 1 keeps the pixel at (0,0) and zero-fills the new column. Row 1 no longer
    // exists, so asking for it throws.
    bitmap.SetSize(3, 1);
    EXPECT_EQ(bitmap.ScanLine(0)[0], p0);
    EXPECT_EQ(bitmap.ScanLine(0)[2], 0u);
    EXPECT_THROW(bitmap.ScanLine(1), platform::Exception);
    // A height of 0 keeps the width.
    bitmap.SetHeight(0);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_THROW(bitmap.SetWidth(-1), platform::Exception);
}

// ---- numbers ----

TEST(Numbers, ConversionAndFormattingWithACommaSeparator) {
    // The separator is a setting that outlives this test, so it is saved here and put back at the
    // end.
    const char saved = DecimalSeparator();
    SetDecimalSeparator(',');
    struct Case {
        std::string text;
        bool valid;
        float value;
    };
    // The limits are checked after conversion. "1E-50" underflows to a valid 0, while "1e39" and
    // "-3,5e38" lie beyond the float range and fail. With a comma separator, "0.5" is not a
    // number. The first 400-zero case is a 1 about 401 places after the comma, which is 0. The
    // second is a 1 followed by 400 zeros, times 1e-10, which is about 1e390 and too large.
    const Case cases[] = {
        {"0,5", true, 0.5f},        {"  -1,25e1 ", true, -12.5f}, {"+2", true, 2.0f},
        {",5", true, 0.5f},         {"3,", true, 3.0f},           {"1E-50", true, 0.0f},
        {"3,4e38", true, 3.4e38f},  {"0.5", false, 0},            {"", false, 0},
        {"  ", false, 0},           {"abc", false, 0},            {"1e", false, 0},
        {"1 2", false, 0},          {",", false, 0},              {"1e39", false, 0},
        {"-3,5e38", false, 0},      {"1e400", false, 0},
        // Beyond double precision too: the place of the first digit decides, not the sign
        // of the exponent.
        {"0," + std::string(400, '0') + "1", true, 0.0f},
        {"1" + std::string(400, '0') + "e-10", false, 0},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
        } else {
            EXPECT_THROW(StrToFloat(c.text), platform::Exception) << c.text;
            // A failed TryStrToFloat must leave its output as it was.
            float untouched = 7;
            EXPECT_FALSE(TryStrToFloat(c.text, untouched));
            EXPECT_EQ(untouched, 7);
        }
    }
    EXPECT_EQ(StrToFloat("0,0625"), 0.0625f) << "correctly rounded to single precision";

    EXPECT_EQ(FormatFixed(0.5f), "0,500");
    EXPECT_EQ(FormatFixed(1.0f), "1,000");
    EXPECT_EQ(FormatFixed(0.0f), "0,000");
    // Always three decimals, with the leading zero kept: 0.062 gives "0,062".
    EXPECT_EQ(FormatFixed(333 / 1000.0f), "0,333");
    EXPECT_EQ(FormatFixed(62 / 1000.0f), "0,062");
    EXPECT_EQ(FormatFixed(-2.25), "-2,250");
    SetDecimalSeparator('.');
    // After the switch, '.' formats and also parses.
    EXPECT_EQ(FormatFixed(0.5f), "0.500");
    EXPECT_EQ(StrToFloat("0.5"), 0.5f);
    SetDecimalSeparator(saved);
}

} // namespace
