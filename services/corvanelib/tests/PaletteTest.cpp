// The palette under offscreen Qt, embedded in a host window and driven through the window
// as a user's mouse would.
#include "PaletteFixture.h"

#include <sys/stat.h>

namespace {

using namespace palette_test;

TEST_F(PaletteTest, EmbedsInTheHostWidgetAndFollowsBounds) {
    QWidget* widget = PaletteWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->geometry(), panel->rect()); // fills its parent until told otherwise
    EXPECT_EQ(s.SetBoundsRect(palette, 5, 6, 200, 100), 1);
    EXPECT_EQ(widget->geometry(), QRect(5, 6, 200, 100));
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.SetBoundsRect(palette, 0, 0, -1, 100), 0);
    EXPECT_EQ(s.ShowPaletteForm(palette, 0xDEADBEEF), 0);
    EXPECT_EQ(s.SetBoundsRect(palette + 1, 0, 0, 10, 10), 0);
    EXPECT_EQ(s.SetBoundsRect(0, 0, 0, 10, 10), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(widget->geometry(), QRect(5, 6, 200, 100));
    EXPECT_EQ(Property(CVN_PALETTE_LIBRARY_FOLDER), folder.Path().string());
}

TEST_F(PaletteTest, BoundsGivenBeforeShowingStand) {
    const CvnPalette second = s.CreatePaletteForm(folder.Path().c_str());
    ASSERT_EQ(s.SetBoundsRect(second, 7, 8, 100, 90), 1);
    ASSERT_EQ(s.ShowPaletteForm(second, panel->winId()), 1);
    const auto children = panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children.back()->geometry(), QRect(7, 8, 100, 90));
    EXPECT_EQ(s.ReleasePaletteForm(second), 1);
}

void OpenHook(void* user, const char* fileName) {
    static_cast<std::vector<std::string>*>(user)->push_back(fileName);
}

TEST_F(PaletteTest, ADoubleClickOpensTheItemsDocument) {
    std::vector<std::string> opened;
    ASSERT_EQ(s.RegistProcOpenDocument(palette, &opened, OpenHook), 1);
    const QPoint item = ItemPoint(2);
    QTest::mouseDClick(Window(), Qt::LeftButton, Qt::NoModifier, item);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder.File("c-green.cvmat"));
    EXPECT_EQ(Property(CVN_PALETTE_SELECTED_FILE), folder.File("c-green.cvmat"));
    EXPECT_TRUE(host.drops.empty());
}

TEST_F(PaletteTest, TabsSwitchByPropertyAndListTheirFiles) {
    EXPECT_EQ(Property(CVN_PALETTE_VISIBLE_TAB), "material");
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "3");
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "texture"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_VISIBLE_TAB), "texture");
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "2");
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "glass"), 0);
    EXPECT_EQ(s.SetProperty(palette, "Colour", "x"), 0);
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_THUMBNAIL_SIZE, "8"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_THUMBNAIL_SIZE, "96"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_THUMBNAIL_SIZE), "96");
    EXPECT_EQ(Property(CVN_PALETTE_VISIBLE_TAB), "texture");
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "material"), 1);

    // Refresh finds new files.
    folder.Write("d-new.cvmat", kPlasticText);
    EXPECT_EQ(s.Refresh(palette), 1);
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "4");
}

// A metal with accents and texts of its own beside the three plastics of the fixture.
constexpr const char* kMetalText = R"(corvane-material 1
name: Café Métal
rough-color: brushed grey
rough-map: fine grain

parameter Tint
  type: @vc3
  value: 0.8 0.8 0.8
  description: Reflectance of the ÉTAIN

render metal
  color: =Tint
)";

TEST_F(PaletteTest, TheSearchLooksThroughEveryTextOfAMaterial) {
    folder.Write("d-metal.cvmat", kMetalText);
    folder.Write("e-metal-draft.cvmat", "corvane-material 1\nname: Half Written\n");
    ASSERT_EQ(s.Refresh(palette), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Property(CVN_PALETTE_SEARCH_READY) == "1"; }, 5000));
    const struct {
        const char* query;
        const char* count;
    } cases[] = {
        {"", "5"},
        {"metal", "2"},        // the render kind; the broken draft by its file name
        {"METAL cafe", "1"},   // case and accents aside, every word
        {"métal", "2"},
        {"plastic", "3"},      // the render kind
        {"plastic a-red", "1"}, // the kind and the file name
        {"material b-blue", "1"}, // the name
        {"brushed", "1"},      // the rough color
        {"grain", "1"},        // the rough map
        {"tint", "1"},         // a parameter's name
        {"coat", "3"},         // a parameter's description
        {"etain", "1"},
        {"  coat \t shine ", "3"},
        {"metal plastic", "0"},
        {"half written", "0"}, // a broken file's name is not known
        {"E-METAL-DRAFT", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, c.query), 1);
        EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), c.count) << '"' << c.query << '"';
    }
}

TEST_F(PaletteTest, KeysMoveBetweenTheSearchFieldAndTheGrid) {
    auto* search = panel->findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, "zzz");
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "0");
    // The grid says why it is empty; the count line stays.
    QImage shot = Grid()->viewport()->grab().toImage();
    bool marked = false;
    for (int y = 0; y < shot.height() && !marked; ++y)
        for (int x = 0; x < shot.width() && !marked; ++x)
            marked = qGray(shot.pixel(x, y)) < 200;
    EXPECT_TRUE(marked) << "no line in the empty grid";
    const QLabel* status = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->text().contains("materials")) status = label;
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "0 of 3 materials");

    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "3");
    EXPECT_EQ(status->text(), "3 materials");

    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(Grid()->hasFocus());
    EXPECT_EQ(Property(CVN_PALETTE_SELECTED_FILE), folder.File("a-red.cvmat"));
    QTest::keyClick(Grid(), Qt::Key_Right);
    EXPECT_EQ(Property(CVN_PALETTE_SELECTED_FILE), folder.File("b-blue.cvmat"));
    QTest::keyClick(Grid(), Qt::Key_Up); // from the first row back to the search field
    EXPECT_TRUE(search->hasFocus());

    // The selection stays through a search that keeps its item.
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, "blue"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_SELECTED_FILE), folder.File("b-blue.cvmat"));
}

// The label the grid shows for the material file, "" when it is not shown.
std::string Label(QListView* grid, const std::string& path) {
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        if (grid->model()->data(index, Qt::UserRole + 1).toString().toStdString() == path)
            return grid->model()->data(index, Qt::DisplayRole).toString().toStdString();
    }
    return "";
}

int State(QListView* grid, const std::string& path) {
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        if (grid->model()->data(index, Qt::UserRole + 1).toString().toStdString() == path)
            return grid->model()->data(index, Qt::UserRole + 2).toInt();
    }
    return -1;
}

TEST_F(PaletteTest, FollowsFilesAddedChangedAndRemovedWhileOpen) {
    QListView* grid = Grid();
    auto waitFor = [&](auto condition) { return QTest::qWaitFor(condition, 5000); };
    std::string text = kPlasticText;

    // A file written in two steps is marked broken until it is complete.
    const std::string added = folder.File("d-added.cvmat");
    const std::string half = text.substr(0, text.find("render"));
    folder.Write("d-added.cvmat", half);
    ASSERT_TRUE(waitFor([&] { return Property(CVN_PALETTE_ITEM_COUNT) == "4"; }));
    EXPECT_TRUE(waitFor([&] { return State(grid, added) == 2; })) << "not marked broken";
    folder.Write("d-added.cvmat", text);
    EXPECT_TRUE(waitFor([&] { return Label(grid, added) == "Test Plastic"; }));
    EXPECT_TRUE(waitFor([&] {
        grid->model()->data(grid->model()->index(3, 0), Qt::DecorationRole);
        return State(grid, added) != 2;
    }));

    // A change of name shows, and the search finds the new one.
    text.replace(text.find("Test Plastic"), 12, "Renamed Shiny");
    folder.Write("d-added.cvmat", text);
    EXPECT_TRUE(waitFor([&] { return Label(grid, added) == "Renamed Shiny"; }));
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, "renamed"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "1");
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, ""), 1);

    // Removed and renamed files go; the selection stays on its item.
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, ItemPoint(1));
    EXPECT_EQ(Property(CVN_PALETTE_SELECTED_FILE), folder.File("b-blue.cvmat"));
    std::filesystem::remove(folder.File("a-red.cvmat"));
    std::filesystem::rename(added, folder.File("e-moved.cvmat"));
    folder.Write("notes.cvmat.txt", "not a material");
    ASSERT_TRUE(waitFor([&] {
        return Property(CVN_PALETTE_ITEM_COUNT) == "3" &&
               Label(grid, folder.File("e-moved.cvmat")) == "Renamed Shiny";
    }));
    EXPECT_EQ(Label(grid, folder.File("a-red.cvmat")), "");
    EXPECT_EQ(Property(CVN_PALETTE_SELECTED_FILE), folder.File("b-blue.cvmat"));
    EXPECT_EQ(Property(CVN_PALETTE_SEARCH_READY), "1");

    // The texture tab follows its folder too.
    WritePng(folder.File("textures/brick.png"), Qt::darkRed);
    ASSERT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "texture"), 1);
    EXPECT_TRUE(waitFor([&] { return Property(CVN_PALETTE_ITEM_COUNT) == "3"; }));
}

// The index of a folder lives in the cache folder the tests give (XDG_CACHE_HOME).
std::set<std::filesystem::path> IndexFiles() {
    std::set<std::filesystem::path> files;
    std::error_code ec;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (!cache) return files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(cache) / "corvane", ec))
        if (entry.path().extension() == ".index") files.insert(entry.path()); // not one being written
    return files;
}

TEST_F(PaletteTest, AnIndexGivesNamesOfUnchangedFilesOnlyAndIsNeverTrustedBlindly) {
    ASSERT_NE(std::getenv("XDG_CACHE_HOME"), nullptr);
    // Files changed a while ago: an index keeps them (very recent changes it leaves out).
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"a-red", "b-blue", "c-green"})
        std::filesystem::last_write_time(folder.File(std::string(name) + ".cvmat"), past);
    auto open = [&] {
        const CvnPalette p = s.CreatePaletteForm(folder.Path().c_str());
        EXPECT_EQ(s.ShowPaletteForm(p, panel->winId()), 1);
        char ready[4] = "";
        EXPECT_TRUE(QTest::qWaitFor([&] {
            s.GetProperty(p, CVN_PALETTE_SEARCH_READY, ready, sizeof ready);
            return std::string(ready) == "1";
        }, 5000));
        return p;
    };
    s.ReleasePaletteForm(palette);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaletteWidget() == nullptr; }, 5000));
    palette = open();
    std::filesystem::path index;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& file : IndexFiles()) {
            const std::string bytes = ReadAll(file.string());
            if (bytes.find(folder.Path().string()) != std::string::npos &&
                bytes.find("Material c-green") != std::string::npos)
                index = file;
        }
        return !index.empty();
    }, 5000));
    s.ReleasePaletteForm(palette);
    palette = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaletteWidget() == nullptr; }, 5000));

    // The names come from the index while the files' size and time agree with it: a file
    // changed behind the palette's back, its size and time put back, shows the index's name;
    // one whose time differs is read again.
    for (const char* name : {"a-red", "b-blue"}) {
        std::string text = ReadAll(folder.File(std::string(name) + ".cvmat"));
        text[text.find("Material ")] = 'X';
        folder.Write(std::string(name) + ".cvmat", text);
    }
    std::filesystem::last_write_time(folder.File("a-red.cvmat"), past);
    std::filesystem::last_write_time(folder.File("b-blue.cvmat"), past + std::chrono::seconds(5));
    palette = open();
    EXPECT_EQ(Label(Grid(), folder.File("a-red.cvmat")), "Material a-red");
    EXPECT_EQ(Label(Grid(), folder.File("b-blue.cvmat")), "Xaterial b-blue"); // read again
    EXPECT_EQ(Label(Grid(), folder.File("c-green.cvmat")), "Material c-green");
    s.ReleasePaletteForm(palette);
    palette = 0;

    // An index cut short or spoilt anywhere is ignored whole: every name is the file's own,
    // not the one the index still has.
    const std::string sound = ReadAll(index.string());
    std::vector<std::string> spoilt;
    for (std::size_t cut = 0; cut < sound.size(); cut += std::max<std::size_t>(1, sound.size() / 12))
        spoilt.push_back(sound.substr(0, cut));
    for (std::size_t at : {std::size_t(8), std::size_t(12), sound.size() / 2, sound.size() - 1}) {
        std::string bad = sound;
        bad[at] = static_cast<char>(bad[at] ^ 0x5A); // changed whatever it held (0xFF may be there already)
        spoilt.push_back(bad);
    }
    spoilt.push_back(sound + "extra");
    for (const std::string& bad : spoilt) {
        std::ofstream(index, std::ios::binary | std::ios::trunc) << bad;
        palette = open();
        EXPECT_EQ(Label(Grid(), folder.File("a-red.cvmat")), "Xaterial a-red")
            << "index of " << bad.size() << " bytes";
        s.ReleasePaletteForm(palette);
        palette = 0;
    }
}

TEST_F(PaletteTest, ThumbnailsAndNamesArrive) {
    QListView* grid = Grid();
    ASSERT_NE(grid, nullptr);
    const QModelIndex first = grid->model()->index(0, 0);
    grid->model()->data(first, Qt::DecorationRole); // what painting asks for
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !grid->model()->data(first, Qt::DecorationRole).value<QPixmap>().isNull();
    }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return grid->model()->data(first, Qt::DisplayRole).toString() == "Material a-red";
    }, 5000));
}

// Pipes where a preview, a texture and the folder's index should be: nothing waits on
// them. The other thumbnails arrive, the palette opens, and it closes.
TEST_F(PaletteTest, PipesWhereFilesShouldBeHoldNothingUp) {
    ASSERT_NE(std::getenv("XDG_CACHE_HOME"), nullptr);
    // The index is written once the listing is done, on a thread: wait for it to be there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Property(CVN_PALETTE_SEARCH_READY) == "1"; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& file : IndexFiles())
            if (ReadAll(file.string()).find(folder.Path().string()) != std::string::npos) return true;
        return false;
    }, 5000)) << "the folder's index";
    s.ReleasePaletteForm(palette);
    palette = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaletteWidget() == nullptr; }, 5000));
    for (const char* name : {"previews/a-red.png", "textures/stone.png"}) {
        std::filesystem::remove(folder.File(name));
        ASSERT_EQ(mkfifo(folder.File(name).c_str(), 0600), 0);
    }
    int indexes = 0;
    for (const auto& file : IndexFiles()) {
        if (ReadAll(file.string()).find(folder.Path().string()) == std::string::npos) continue;
        std::filesystem::remove(file);
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        ++indexes;
    }
    EXPECT_EQ(indexes, 1) << "the folder's index";
    palette = s.CreatePaletteForm(folder.Path().c_str());
    ASSERT_NE(palette, 0u);
    ASSERT_EQ(s.ShowPaletteForm(palette, panel->winId()), 1);
    for (const char* tab : {"material", "texture"}) {
        SCOPED_TRACE(tab);
        ASSERT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, tab), 1);
        QListView* grid = Grid();
        ASSERT_NE(grid, nullptr);
        // The pipe's item first in each tab, the other items after it.
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            grid->model()->data(grid->model()->index(row, 0), Qt::DecorationRole);
        const QModelIndex last = grid->model()->index(grid->model()->rowCount() - 1, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !grid->model()->data(last, Qt::DecorationRole).value<QPixmap>().isNull();
        }, 5000));
    }
    s.ReleasePaletteForm(palette);
    palette = 0;
}

TEST_F(PaletteTest, SeveralFoldersShowInTurnWithTheReadOnlyOnesMarked) {
    TempFolder own;
    std::string text = kPlasticText;
    text.replace(text.find("Test Plastic"), 12, "Own Gloss");
    own.Write("z-own.cvmat", text);
    WritePng(own.File("textures/own.png"), Qt::blue);
    namespace fs = std::filesystem;
    fs::permissions(folder.Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Writable again at the end, so that the fixture can remove it.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> writableAgain(
        &folder.Path(), [](const fs::path* path) { fs::permissions(*path, fs::perms::owner_write, fs::perm_options::add); });
    // What may not be written is what the system says; a superuser may write anything.
    const bool samplesReadOnly = access(folder.Path().c_str(), W_OK) != 0;
    ASSERT_EQ(s.ReleasePaletteForm(palette), 1);
    const std::string folders = own.Path().string() + "\n\n" + folder.Path().string() + "/\n";
    palette = s.CreatePaletteForm(folders.c_str());
    ASSERT_NE(palette, 0u);
    ASSERT_EQ(s.RegistProcDragNotify(palette, &host, DragHook), 1);
    ASSERT_EQ(s.RegistProcDropNotify(palette, &host, DropHook), 1);
    ASSERT_EQ(s.ShowPaletteForm(palette, panel->winId()), 1);
    EXPECT_EQ(Property(CVN_PALETTE_LIBRARY_FOLDER), own.Path().string() + "\n" + folder.Path().string());

    QListView* grid = Grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Property(CVN_PALETTE_SEARCH_READY) == "1"; }, 5000));
    const struct {
        std::string file;
        bool readOnly;
    } expected[] = {{own.File("z-own.cvmat"), false},
                    {folder.File("a-red.cvmat"), samplesReadOnly},
                    {folder.File("b-blue.cvmat"), samplesReadOnly},
                    {folder.File("c-green.cvmat"), samplesReadOnly}};
    ASSERT_EQ(grid->model()->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        EXPECT_EQ(index.data(Qt::UserRole + 1).toString().toStdString(), expected[row].file);
        EXPECT_EQ(index.data(Qt::UserRole + 16).toBool(), expected[row].readOnly) << row;
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString().endsWith("(read-only)"), expected[row].readOnly);
    }
    EXPECT_EQ(Label(grid, own.File("z-own.cvmat")), "Own Gloss");

    // The search, the drag and the texture tab take every folder.
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, "gloss"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "1");
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, "blue"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "1");
    const QPoint to = target->geometry().center();
    DragTo(ItemPoint(0), to);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(host.drops.size(), 1u);
    EXPECT_EQ(host.drops[0].second, folder.File("b-blue.cvmat"));
    EXPECT_EQ(s.SetProperty(palette, CVN_PALETTE_SEARCH_TEXT, ""), 1);
    ASSERT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "texture"), 1);
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "3");
    ASSERT_EQ(s.SetProperty(palette, CVN_PALETTE_VISIBLE_TAB, "material"), 1);

    // Each folder is followed and refreshed.
    own.Write("y-new.cvmat", text);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Property(CVN_PALETTE_ITEM_COUNT) == "5"; }, 5000));
    // Of two materials of one name, the one of the first file name stands first, once the
    // new one's name is read.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return grid->model()->index(0, 0).data(Qt::UserRole + 1).toString().toStdString() == own.File("y-new.cvmat");
    }, 5000));
    std::filesystem::remove(own.File("z-own.cvmat"));
    EXPECT_EQ(s.Refresh(palette), 1);
    EXPECT_EQ(Property(CVN_PALETTE_ITEM_COUNT), "4");
}

TEST_F(PaletteTest, AMissingFolderGivesAnEmptyPaletteThatRefreshFills) {
    const std::string later = folder.File("later");
    testing::internal::CaptureStderr();
    const CvnPalette empty = s.CreatePaletteForm(later.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(empty, 0u);
    char count[16];
    ASSERT_EQ(s.GetProperty(empty, CVN_PALETTE_ITEM_COUNT, count, sizeof count), 1);
    EXPECT_STREQ(count, "0");
    folder.Write("later/x.cvmat", kPlasticText);
    EXPECT_EQ(s.Refresh(empty), 1);
    ASSERT_EQ(s.GetProperty(empty, CVN_PALETTE_ITEM_COUNT, count, sizeof count), 1);
    EXPECT_STREQ(count, "1");
    EXPECT_EQ(s.ReleasePaletteForm(empty), 1);
}

} // namespace
