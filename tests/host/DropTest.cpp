/*
 * Drags and drops reach the started window through the hooks the fake material service was given,
 * as the palette would call them. The tests check which drag kinds are accepted and the order of
 * service calls a drop makes. They also check how the preview, the rough-text labels and the color
 * controls follow the dropped material, and what an exception inside the handler leaves behind. A
 * last fixture starts with the service lacking its optional entries and calls PaletteDrop itself.
 */
#include "HostTestSupport.h"

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

class Drop : public StartedHostTest {
protected:
    uint8_t DragOver(uint32_t kind) {
        // Preset to neither 0 nor 1, so the test sees that the hook wrote its answer.
        uint8_t accept = 0xAA;
        const ui::TPoint p = DropPoint();
        Fake().dragHook(Fake().dragUser, p.X, p.Y, kind, &accept);
        return accept;
    }
    // On means enabled, white and, for sliders, visible. Off means disabled, button-face colored
    // and, for sliders, hidden.
    void ExpectColorControls(bool on) {
        for (ui::TEdit* edit : {form->edtColorR, form->edtColorG, form->edtColorB}) {
            EXPECT_EQ(edit->Enabled(), on);
            EXPECT_EQ(edit->Color(), on ? ui::clWhite : ui::clBtnFace);
        }
        for (ui::TTrackBar* slider : {form->tbrColorR, form->tbrColorG, form->tbrColorB}) {
            EXPECT_EQ(slider->Enabled(), on);
            EXPECT_EQ(slider->Visible(), on);
        }
    }
};

TEST_F(Drop, OnlyMaterialDragsAreAccepted) {
    EXPECT_EQ(DragOver(1), 1);
    // Kinds on both sides of 1, and the top of a byte, are all refused.
    for (uint32_t kind : {0u, 2u, 255u}) EXPECT_EQ(DragOver(kind), 0) << kind;
}

TEST_F(Drop, MaterialBecomesCurrentAndTheLibraryIsClosed) {
    Fake().previewWidth = 2;
    Fake().previewHeight = 1;
    Fake().previewPixels = {0x000000FF, 0x00FF0000};
    DropFile("/lib/metal/brushed steel.cvn");
    EXPECT_EQ(form->FMaterialFile, "/lib/metal/brushed steel.cvn");
    EXPECT_EQ(form->pnlDropTarget->Caption(), "brushed steel.cvn");
    ExpectColorControls(true);
    EXPECT_EQ(form->Image1->Picture().Width(), 2);
    EXPECT_EQ(form->Image1->Picture().ScanLine(0)[1], 0x00FF0000u);
    EXPECT_EQ(form->Label5->Caption(), "rough color text");
    EXPECT_EQ(form->Label6->Caption(), "rough map text");
    // The fake hands out handle 11. Both rough-text calls pass a buffer of 261 bytes, and the
    // library is closed last.
    EXPECT_THAT(Fake().Texts(),
                ElementsAre("OpenLibrary /lib/metal/brushed steel.cvn",
                            "SearchParameter 11 Color 0 0", "GetPreviewImageSize 11",
                            "GetPreviewImage 11", "GetRoughColor 11 1 261",
                            "GetRoughMap 11 1 261", "CloseLibrary 11"));
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(Drop, ColorControlsFollowTheMaterialAndKeepTheirValues) {
    Fake().searchResult = 0;
    DropFile("/lib/plain.cvn");
    ExpectColorControls(false);

    Fake().searchResult = 1;
    DropFile("/lib/colored.cvn");
    ExpectColorControls(true);
    form->tbrColorG->SetPosition(250);
    form->edtColorB->SetText("0.7");
    const std::array<float, 3> color = form->FColor;
    const ui::TColor swatch = form->shpColor->Brush().Color;

    // Results 0 and 2 both turn the controls off and only 1 turns them on. No result changes the
    // values set above.
    for (int32_t result : {0, 2, 1}) {
        SCOPED_TRACE(result);
        Fake().searchResult = result;
        DropFile("/lib/next.cvn");
        ExpectColorControls(result == 1);
        EXPECT_EQ(form->FColor, color);
        EXPECT_EQ(form->shpColor->Brush().Color, swatch);
        EXPECT_EQ(form->GetColorText(), "1.0 0.250 0.7");
        EXPECT_EQ(form->tbrColorG->Position(), 250);
    }
}

TEST_F(Drop, RoughTextsFillTheirLabelsOnlyOnSuccess) {
    // Fills the whole buffer, yet the caption still shows all 261 characters.
    Fake().roughColor = std::string(260, 'c') + "C"; // 261 bytes, no zero byte in the buffer
    Fake().roughMapResult = 1;
    DropFile("/lib/a.cvn");
    EXPECT_EQ(form->Label5->Caption(), std::string(260, 'c') + "C");
    EXPECT_EQ(form->Label6->Caption(), "diffuse map");

    Fake().roughColorResult = 3;
    Fake().roughMapResult = 0;
    Fake().roughMap = "map.png";
    DropFile("/lib/b.cvn");
    // Result 3 leaves the caption of the earlier drop, while result 0 fills Label6. The result 1
    // above left Label6 at its default.
    EXPECT_EQ(form->Label5->Caption(), std::string(260, 'c') + "C");
    EXPECT_EQ(form->Label6->Caption(), "map.png");
}

TEST_F(Drop, FileTheServiceCannotOpenStillBecomesCurrent) {
    Fake().previewWidth = 1;
    Fake().previewHeight = 1;
    Fake().previewPixels = {0x00FFFFFF};
    DropFile("/lib/a.cvn");
    ASSERT_FALSE(form->Image1->Picture().Empty());

    // A zero handle, a failed preview size and no color parameter.
    Fake().libraryHandle = 0;
    Fake().previewSizeResult = 0;
    Fake().searchResult = 0;
    Fake().calls.clear();
    DropFile("plain-name.cvn");
    EXPECT_EQ(form->FMaterialFile, "plain-name.cvn");
    EXPECT_EQ(form->pnlDropTarget->Caption(), "plain-name.cvn") << "no separator: the whole text";
    EXPECT_TRUE(form->Image1->Picture().Empty()) << "the earlier preview does not stay";
    ExpectColorControls(false);
    // The zero handle is not closed, but the rough texts are still asked for with it.
    EXPECT_EQ(Fake().Count("CloseLibrary"), 0);
    EXPECT_EQ(Fake().Last("GetRoughColor")->args[0], "0");
}

TEST_F(Drop, ErrorInTheHandlerClosesTheLibraryAndReachesTheErrorBox) {
    Fake().throwIn = "GetRoughColor";
    DropFile("/lib/a.cvn");
    EXPECT_THAT(dialogs.log, ElementsAre("error fake failure in GetRoughColor"));
    EXPECT_EQ(Fake().calls.back().Text(), "CloseLibrary 11");
    // The exception came before Label5 was set, so it keeps its default caption.
    EXPECT_EQ(form->Label5->Caption(), "rough color");
    EXPECT_EQ(form->pnlDropTarget->Caption(), "a.cvn") << "steps done stay done";
}

// Without the optional entries the labels keep their captions and the colors go off.
class DropWithoutOptionalEntries : public HostTest {};

TEST_F(DropWithoutOptionalEntries, LabelsKeepTheirCaptions) {
    Fake(NoOptionalService);
    // The scripted dialog answers with the folder of the service lacking the optional entries.
    dialogs.answers = {NoOptionalService};
    Start();
    ASSERT_TRUE(form->FPalette);
    // Turned on first, so the drop has to turn them off.
    form->EnableColorControls(true);
    form->PaletteDrop(form->pnlDropTarget, "/lib/a.cvn");
    EXPECT_EQ(form->Label5->Caption(), "rough color");
    EXPECT_EQ(form->Label6->Caption(), "diffuse map");
    EXPECT_FALSE(form->edtColorR->Enabled());
    EXPECT_EQ(Fake().Last("CloseLibrary")->Text(), "CloseLibrary 11");
}

} // namespace
