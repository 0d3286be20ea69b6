/*
 * Drives the red, green and blue edits and sliders of the main window with real key and focus
 * events, and checks how slider position, edit text, FColor and the color swatch settle. Each case
 * types into an edit and then leaves it, either by moving the focus to Button1 or by pressing
 * Enter. A last test checks TMainForm::ColorToByte on its own.
 */
#include "HostTestSupport.h"

#include "ui/Numbers.h"

#include <QSlider>

#include <gmock/gmock.h>

namespace {

// The window without its start-up, shown and active, with the color controls on.
class ColorControls : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        form = new TMainForm(Exe());
        ui::Application->AdoptForm(form);
        // Cleared before Show, so showing the window runs no show handler.
        form->OnShow = nullptr;
        form->Show();
        form->EnableColorControls(true);
        QWindow* window = form->Widget()->windowHandle();
        window->requestActivate();
        // Key clicks are sent to the window handle, so the window must be active for them to reach
        // the focused edit or slider.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void TearDown() override {
        // Puts back the separator read when the fixture was made, so the comma set by
        // RegionalCommaSeparator does not reach later tests.
        ui::SetDecimalSeparator(separator);
        HostTest::TearDown();
    }

    ui::TEdit* Edit(int i) const { return std::array{form->edtColorR, form->edtColorG, form->edtColorB}[i]; }
    ui::TTrackBar* Slider(int i) const {
        return std::array{form->tbrColorR, form->tbrColorG, form->tbrColorB}[i];
    }
    // Channel i is byte i of the brush color, with red lowest: for blue, i = 2, the color is
    // shifted right by 16.
    int SwatchChannel(int i) const { return (form->shpColor->Brush().Color >> (8 * i)) & 0xFF; }
    QWindow* Window() const { return form->Widget()->windowHandle(); }

    // Types text over the whole of the edit, as a user does.
    void Type(int i, const std::string& text) {
        Edit(i)->SetFocus();
        Edit(i)->SelectAll();
        QTest::keyClick(Window(), Qt::Key_Delete);
        for (char c : text) QTest::keyClick(Window(), c);
        // Fails when the edit refused or changed any typed key.
        ASSERT_EQ(Edit(i)->Text(), text);
    }

    const char separator = ui::DecimalSeparator();
};

struct TypedCase {
    const char* typed;
    int start;         // slider position before
    int position;      // after
    const char* text;  // edit text after
    float component;   // FColor after
    int channel;       // swatch byte after
};

class TypedValue : public ColorControls, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValue, LeavingTheEditSettlesSliderTextAndSwatch) {
    const TypedCase& c = GetParam();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Slider(i)->SetPosition(c.start);
        Type(i, c.typed);
        form->Button1->SetFocus(); // leave the edit
        EXPECT_EQ(Slider(i)->Position(), c.position);
        EXPECT_EQ(Edit(i)->Text(), c.text);
        EXPECT_EQ(form->FColor[i], c.component);
        EXPECT_EQ(SwatchChannel(i), c.channel);
    }
}

// The slider counts thousandths. The edit is rewritten to three decimals only when the slider
// moves: "0.5" from 1000 gives 500 and "0.500", but from 500 it stays "0.5". A value past the
// range stays as typed when the slider already stands at that end ("2" at 1000) and is limited
// otherwise. Text that reads as no number, "1e39" included, goes to 0, or "0.0" when the slider is
// already there. "0.0625" makes 62.5, which lands on 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedValue,
    testing::Values(TypedCase{"0.5", 1000, 500, "0.500", 0.5f, 128},
                    TypedCase{"0.5", 500, 500, "0.5", 0.5f, 128},
                    TypedCase{"2", 1000, 1000, "2", 2.0f, 255},
                    TypedCase{"2", 500, 1000, "1.000", 1.0f, 255},
                    TypedCase{"-1", 0, 0, "-1", -1.0f, 0},
                    TypedCase{"abc", 1000, 0, "0.000", 0.0f, 0},
                    TypedCase{"", 1000, 0, "0.000", 0.0f, 0},
                    TypedCase{"abc", 0, 0, "0.0", 0.0f, 0},
                    TypedCase{"", 0, 0, "0.0", 0.0f, 0},
                    TypedCase{"0.0625", 1000, 62, "0.062", 0.062f, 16},
                    TypedCase{" 2.5e-1 ", 1000, 250, "0.250", 0.25f, 64},
                    TypedCase{"1e39", 1000, 0, "0.000", 0.0f, 0}));

TEST_F(ColorControls, TypedValueOutsideTheRangeReachesTheColorText) {
    Type(0, "2");
    form->Button1->SetFocus();
    EXPECT_EQ(form->GetColorText(), "2 1.0 1.0");
}

TEST_F(ColorControls, EnterActsAsLeavingAndKeepsTheFocus) {
    Type(1, "0.5");
    QTest::keyClick(Window(), Qt::Key_Return);
    EXPECT_EQ(Edit(1)->Text(), "0.500");
    EXPECT_EQ(Slider(1)->Position(), 500);
    EXPECT_TRUE(Edit(1)->Focused());
    EXPECT_EQ(Edit(1)->SelStart(), 0);
    EXPECT_EQ(Edit(1)->SelLength(), 5);
    char other = 'x';
    // The handler is shared by the edits: called for the green one with a key other than Enter, it
    // must leave the key unchanged.
    form->edtColorRKeyPress(Edit(1), other);
    EXPECT_EQ(other, 'x') << "other keys pass unchanged";
}

TEST_F(ColorControls, SlidersWriteTheirEditsAndTheSwatch) {
    Slider(2)->SetPosition(333);
    EXPECT_EQ(Edit(2)->Text(), "0.333");
    EXPECT_EQ(SwatchChannel(2), 85);

    // A user's key on the slider.
    Slider(1)->SetFocus();
    // One step left from the slider's end at 1000.
    QTest::keyClick(Window(), Qt::Key_Left);
    EXPECT_EQ(Slider(1)->Position(), 999);
    EXPECT_EQ(Edit(1)->Text(), "0.999");

    Slider(1)->SetPosition(0);
    Slider(2)->SetPosition(0);
    EXPECT_EQ(form->shpColor->Brush().Color, 255u) << "pure red: the red byte is the lowest";
    // The untouched red edit keeps "1.0", while the moved sliders wrote three decimals.
    EXPECT_EQ(form->GetColorText(), "1.0 0.000 0.000");
}

TEST_F(ColorControls, RegionalCommaSeparator) {
    ui::SetDecimalSeparator(',');
    Slider(0)->SetPosition(500);
    EXPECT_EQ(Edit(0)->Text(), "0,500");
    Slider(1)->SetPosition(1000);
    Type(1, "0.5"); // a point is no number here
    form->Button1->SetFocus();
    EXPECT_EQ(Slider(1)->Position(), 0);
    EXPECT_EQ(Edit(1)->Text(), "0,000");
    Type(2, "0,25");
    form->Button1->SetFocus();
    EXPECT_EQ(Slider(2)->Position(), 250);
}

// 0.5 makes 127.5, which goes to the even 128. 0.998 makes 254.49, so 254. Values below 0 or above
// 1 end at 0 or 255.
TEST(ColorToByte, RoundsHalfToEvenAndLimits) {
    struct Case {
        float value;
        int byte;
    } cases[] = {{0.0f, 0}, {0.5f, 128}, {1.0f, 255}, {-1.0f, 0}, {2.0f, 255},
                 {0.333f, 85}, {0.002f, 1}, {0.998f, 254}};
    for (const Case& c : cases) EXPECT_EQ(TMainForm::ColorToByte(c.value), c.byte) << c.value;
}

} // namespace
