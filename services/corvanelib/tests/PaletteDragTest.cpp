// The palette's drag: screen points reported to the host's hooks, drops where the host
// accepts them, the drag kinds of the tabs, and handles the host has released or forged.
#include "PaletteFixture.h"

namespace {

using namespace palette_test;

TEST_F(PaletteTest, DragReportsScreenPointsAndDropsOverAnAcceptingPoint) {
    const QPoint from = ItemPoint(0);
    const QPoint to = target->geometry().center();
    DragTo(from, to);
    ASSERT_FALSE(host.drags.empty());
    EXPECT_EQ(Property(CVN_PALETTE_DRAGGING), "1");
    for (const auto& call : host.drags) EXPECT_EQ(call.kind, CVN_DRAG_MATERIAL);
    // Screen points: the window's own point plus where the window is on the screen.
    EXPECT_EQ(host.drags.back().point, window.mapToGlobal(to));
    EXPECT_EQ(host.cursorShapes.front(), Qt::ForbiddenCursor); // still over the palette
    EXPECT_EQ(host.cursorShapes.back(), Qt::DragCopyCursor);   // over the drop target
    // The item's copy follows beside the pointer, never under it.
    const QWidget* copy = DragCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->geometry().contains(window.mapToGlobal(to)));
    EXPECT_LT((copy->geometry().topLeft() - window.mapToGlobal(to)).manhattanLength(), 60);

    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(host.drops.size(), 1u);
    EXPECT_EQ(host.drops[0].first, window.mapToGlobal(to));
    EXPECT_EQ(host.drops[0].second, folder.File("a-red.cvmat"));
    EXPECT_EQ(Property(CVN_PALETTE_DRAGGING), "0");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(DragCopy(), nullptr);
}

TEST_F(PaletteTest, NoDropOverARefusingPointOrAfterEscape) {
    const QPoint from = ItemPoint(1);
    const QPoint refusing(450, 500);
    DragTo(from, refusing);
    // Over a refusing place the copy carries a line under the thumbnail.
    const QWidget* copy = DragCopy();
    ASSERT_NE(copy, nullptr);
    const int refusedHeight = copy->height();
    QTest::mouseMove(Window(), target->geometry().center());
    EXPECT_LT(copy->height(), refusedHeight);
    QTest::mouseMove(Window(), refusing);
    EXPECT_EQ(copy->height(), refusedHeight);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, refusing);
    EXPECT_FALSE(host.drags.empty());
    EXPECT_TRUE(host.drops.empty());

    host.drags.clear();
    const QPoint to = target->geometry().center();
    DragTo(from, to);
    ASSERT_FALSE(host.drags.empty());
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_EQ(Property(CVN_PALETTE_DRAGGING), "0");
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_TRUE(host.drops.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PaletteTest, AShortMoveIsNoDrag) {
    const QPoint from = ItemPoint(0);
    QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(Window(), from + QPoint(2, 1));
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(2, 1));
    EXPECT_TRUE(host.drags.empty());
    EXPECT_TRUE(host.drops.empty());
}

TEST_F(PaletteTest, TexturesDragWithTheirOwnKind) {
    ASSERT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "texture"), 1);
    const QPoint to = target->geometry().center();
    DragTo(ItemPoint(0), to);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_FALSE(host.drags.empty());
    EXPECT_EQ(host.drags.back().kind, CVN_DRAG_TEXTURE);
    ASSERT_EQ(host.drops.size(), 1u);
    EXPECT_EQ(host.drops[0].second, folder.File("textures/stone.png"));
}

TEST_F(PaletteTest, TheHostMayReleaseThePaletteInsideItsDropHook) {
    host.onDrop = [&] {
        EXPECT_EQ(s.ReleasePaletteForm(palette), 1);
        palette = 0;
    };
    const QPoint to = target->geometry().center();
    DragTo(ItemPoint(0), to);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(host.drops.size(), 1u);
    // The palette goes once the hook has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaletteWidget() == nullptr; }, 5000));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(PaletteTest, ReleasedOrForgedHandlesAreRefused) {
    const CvnPalette released = palette;
    ASSERT_EQ(s.ReleasePaletteForm(palette), 1);
    palette = 0;
    EXPECT_EQ(PaletteWidget(), nullptr);
    char buffer[16];
    testing::internal::CaptureStderr();
    for (CvnPalette handle : {released, released ^ 0x30000000u, 0u, 0x10000001u}) {
        EXPECT_EQ(s.ReleasePaletteForm(handle), 0);
        EXPECT_EQ(s.ShowPaletteForm(handle, panel->winId()), 0);
        EXPECT_EQ(s.Refresh(handle), 0);
        EXPECT_EQ(s.SetProperty(handle, CVN_PALETTE_VISIBLE_TAB, "material"), 0);
        EXPECT_EQ(s.GetProperty(handle, CVN_PALETTE_VISIBLE_TAB, buffer, sizeof buffer), 0);
        EXPECT_EQ(s.RegistProcDragNotify(handle, nullptr, nullptr), 0);
    }
    EXPECT_THAT(testing::internal::GetCapturedStderr(), ::testing::HasSubstr("no palette"));
}

// A palette of the user's own library before read-only samples (the fixture's folder).

} // namespace
