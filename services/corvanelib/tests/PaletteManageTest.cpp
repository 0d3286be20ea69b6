// The palette as a tool: Enter opens a material's details, Ctrl and the wheel size the
// thumbnails, and a glTF file dropped from the file manager is imported into the folder.
#include "PaletteFixture.h"

#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QPushButton>
#include <QLocale>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cstdlib>

namespace {

using namespace palette_test;

// Returns the first visible top-level widget whose title ends in the details suffix, or nullptr;
// the tests poll it because the window does not appear at once.
QWidget* DetailsWindowShown() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle().endsWith(" - material details")) return top;
    return nullptr;
}

// Row 0 is a-red, since the fixture's names sort "Material a-red" before b-blue and c-green; the
// click makes it current and Return on the grid opens it.
TEST_F(PaletteTest, EnterOpensTheDetailsOfTheCurrentMaterial) {
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, ItemPoint(0));
    QTest::keyClick(Grid(), Qt::Key_Return);
    QWidget* details = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (details = DetailsWindowShown()) != nullptr; }, 5000));
    EXPECT_EQ(details->windowTitle(), "Material a-red - material details");
    // Unchanged, it closes without a question.
    details->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return DetailsWindowShown() == nullptr; }, 5000));
}

// A color's spin boxes show three decimals; changing one of its numbers keeps every digit
// of the other two.
TEST_F(PaletteTest, ChangingOneNumberOfAColorKeepsTheOthersWhole) {
    // The replaced text is 18 characters long; with three decimals shown, 0.8004 and 0.123456
    // display as 0.800 and 0.123, yet the save must keep their full digits.
    std::string text = ReadAll(folder.File("a-red.cvmat"));
    text.replace(text.find("value: 0.8 0.1 0.1"), 18, "value: 0.8004 0.1 0.123456");
    folder.Write("a-red.cvmat", text);
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, ItemPoint(0));
    QTest::keyClick(Grid(), Qt::Key_Return);
    QWidget* details = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (details = DetailsWindowShown()) != nullptr; }, 5000));
    const QList<QDoubleSpinBox*> spins = details->findChildren<QDoubleSpinBox*>();
    ASSERT_GE(spins.size(), 3); // the color's three, then the number's
    // spins[1] is the color's second number, the one written as 0.1.
    spins[1]->setValue(0.5);
    QPushButton* save = nullptr;
    for (QPushButton* button : details->findChildren<QPushButton*>())
        if (button->text() == "Save") save = button;
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    // The save reaches the file some time after the click, so the file is polled until its line
    // holds 0.5 between the two untouched numbers.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return ReadAll(folder.File("a-red.cvmat")).find("value: 0.8004 0.5 0.123456\n") != std::string::npos;
    }, 10000)) << ReadAll(folder.File("a-red.cvmat"));
    details->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return DetailsWindowShown() == nullptr; }, 5000));
}

TEST_F(PaletteTest, MaterialsStandInTheOrderOfTheirNamesInTheUsersLanguage) {
    // Names in another order than their files': a letter with an accent among its plain
    // neighbours, a number by its value, case aside.
    const std::pair<const char*, const char*> files[] = {
        {"a-red", "zebra"}, {"b-blue", "Item 10"}, {"c-green", "Émile"}, {"d", "item 9"}, {"e", "Apple"}};
    // Files d and e are new; a-red, b-blue and c-green are rewritten with names in another order
    // than the file names.
    for (const auto& [file, name] : files) {
        std::string text = kPlasticText;
        text.replace(text.find("Test Plastic"), 12, name);
        folder.Write(std::string(file) + ".cvmat", text);
    }
    // US English is the default only while a new palette is created and shown, so that its order
    // follows that locale; the earlier default is restored right after, for the tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    s.ReleasePaletteForm(palette);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaletteWidget() == nullptr; }, 5000));
    palette = s.CreatePaletteForm(folder.Path().c_str());
    ASSERT_EQ(s.ShowPaletteForm(palette, panel->winId()), 1);
    QLocale::setDefault(saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Property(CVN_PALETTE_SEARCH_READY) == "1"; }, 5000));
    const auto shown = [&] {
        std::vector<std::string> names;
        const QAbstractItemModel* model = Grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->index(row, 0).data().toString().toStdString());
        return names;
    };
    // Émile sorts by E between Apple and item 9, item 9 comes before Item 10 because numbers
    // compare by value, and case is ignored.
    const std::vector<std::string> expected{"Apple", "Émile", "item 9", "Item 10", "zebra"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == expected; }, 5000)) << ::testing::PrintToString(shown());
    // A renamed material takes its new place.
    std::string text = kPlasticText;
    text.replace(text.find("Test Plastic"), 12, "Banana");
    folder.Write("a-red.cvmat", text);
    // a-red, once named zebra, now carries Banana, so it moves from last to second.
    const std::vector<std::string> renamed{"Apple", "Banana", "Émile", "item 9", "Item 10"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == renamed; }, 5000)) << ::testing::PrintToString(shown());
}

TEST_F(PaletteTest, TheHostMayReleaseThePaletteWhileItsMenuIsOpen) {
    QListView* grid = Grid();
    const QPoint at = grid->visualRect(grid->model()->index(0, 0)).center();
    bool released = false;
    // The zero-delay timer must run while the menu is open, which the ASSERT inside checks; it
    // releases the palette and then closes the menu, and released is read right after emit
    // returns.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "the menu is open";
        s.ReleasePaletteForm(palette);
        palette = 0;
        released = true;
        QApplication::activePopupWidget()->close();
    });
    emit grid->customContextMenuRequested(at);
    EXPECT_TRUE(released);
    EXPECT_EQ(PaletteWidget(), nullptr);
}

TEST_F(PaletteTest, CtrlAndTheWheelSizeTheThumbnails) {
    // Sends a vertical wheel step straight to the grid's viewport, with or without Ctrl.
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at = Grid()->viewport()->rect().center();
        QWheelEvent event(at, Grid()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Grid()->viewport(), &event);
    };
    // One Ctrl step changes the size by 16, 64 to 80 and back down twice to 48; a plain scroll
    // leaves it, and twenty more steps down stop at 32.
    ASSERT_EQ(Property(CVN_PALETTE_THUMBNAIL_SIZE), "64");
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(Property(CVN_PALETTE_THUMBNAIL_SIZE), "80");
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(Property(CVN_PALETTE_THUMBNAIL_SIZE), "48");
    wheel(-120, Qt::NoModifier); // a scroll
    EXPECT_EQ(Property(CVN_PALETTE_THUMBNAIL_SIZE), "48");
    for (int i = 0; i < 20; ++i) wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(Property(CVN_PALETTE_THUMBNAIL_SIZE), "32");
}

TEST_F(PaletteTest, AGltfDroppedFromTheFileManagerIsImportedIntoTheFolder) {
    TempFolder outside;
    outside.Write("gold.cvmat", "corvane-material 1\nname: Dropped Gold\nrender metallic-roughness\n"
                                "  color: 1 0.77 0.34\n  metallic: 1\n  roughness: 0.25\n");
    const std::string glb = outside.File("gold.glb");
    // The export tool turns the material into a .glb file; paths are in single quotes for the
    // shell, and only exit status 0 counts.
    ASSERT_EQ(std::system(("'" CORVANE_EXPORT_PATH "' '" + outside.File("gold.cvmat") + "' --to '" + glb +
                           "' >/dev/null").c_str()),
              0);
    QWidget* viewport = Grid()->viewport();
    // As a drag from another program arrives: it enters, and drops where it was taken.
    const auto enter = [&](const std::string& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QDragEnterEvent event(viewport->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        return event.isAccepted();
    };
    // A .cvmat from outside is refused as soon as it enters; only the .glb is taken.
    EXPECT_FALSE(enter(outside.File("gold.cvmat"))) << "a material file is no import";
    ASSERT_TRUE(enter(glb));
    // A busy source's data may not come in time for a move or the drop: they go on with the
    // files the drag entered with.
    QMimeData none;
    // Move and drop carry empty data and must still be accepted, working from the URLs the enter
    // brought.
    QDragMoveEvent move(viewport->rect().center(), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(viewport->rect().center(), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    // The imported file is named after the material's name, not after gold.glb.
    const std::string imported = folder.File("Dropped Gold.cvmat");
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(imported); }, 30000));
    // Four items: the fixture's three materials plus the imported one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Property(CVN_PALETTE_ITEM_COUNT) == "4"; }, 10000));
}

} // namespace
