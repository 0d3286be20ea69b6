// The palette under offscreen Qt, embedded in a host window and driven through the window
// as a user's mouse would.
#include "Service.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>
#include <set>

#include <gmock/gmock.h>

namespace {

struct DragCall {
    QPoint point;
    uint32_t kind;
};

// What the host's hooks saw, and where the host accepts a drop.
struct Host {
    QRect acceptArea; // global
    std::vector<DragCall> drags;
    std::vector<std::pair<QPoint, std::string>> drops;
    std::vector<int> cursorShapes; // the override cursor after each drag call, seen later
    std::function<void()> onDrop;
};

void DragHook(void* user, int32_t x, int32_t y, uint32_t kind, uint8_t* accept) {
    auto* host = static_cast<Host*>(user);
    host->drags.push_back({QPoint(x, y), kind});
    EXPECT_EQ(*accept, 0);
    *accept = host->acceptArea.contains(QPoint(x, y)) ? 1 : 0;
}

void DropHook(void* user, int32_t x, int32_t y, const char* fileName) {
    auto* host = static_cast<Host*>(user);
    host->drops.emplace_back(QPoint(x, y), fileName);
    if (host->onDrop) host->onDrop();
}

void WritePng(const std::string& path, QColor color) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

class PaletteTest : public ::testing::Test {
protected:
    Service& s = Service::Get();
    TempFolder folder;
    QWidget window;
    QWidget* panel = nullptr;
    QLabel* target = nullptr;
    Host host;
    CvnPalette palette = 0;

    void SetUp() override {
        for (const char* name : {"b-blue", "a-red", "c-green"}) {
            std::string text = kPlasticText;
            text.replace(text.find("previews/test.png"), 17, std::string("previews/") + name + ".png");
            text.replace(text.find("Test Plastic"), 12, std::string("Material ") + name);
            folder.Write(std::string(name) + ".cvmat", text);
            WritePng(folder.File(std::string("previews/") + name + ".png"), Qt::red);
        }
        folder.Write("notes.txt", "not a material");
        WritePng(folder.File("textures/wood.png"), QColor(150, 100, 50));
        WritePng(folder.File("textures/stone.png"), Qt::gray);

        window.setGeometry(100, 100, 800, 600);
        panel = new QWidget(&window);
        panel->setGeometry(10, 150, 328, 289);
        target = new QLabel("Drop Material", &window);
        target->setGeometry(500, 200, 200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        panel->winId(); // a native window, as the host's panel has

        palette = s.CreatePaletteForm(folder.Path().c_str());
        ASSERT_NE(palette, 0u);
        ASSERT_EQ(s.RegistProcDragNotify(palette, &host, DragHook), 1);
        ASSERT_EQ(s.RegistProcDropNotify(palette, &host, DropHook), 1);
        ASSERT_EQ(s.ShowPaletteForm(palette, panel->winId()), 1);
        host.acceptArea = QRect(target->mapToGlobal(QPoint(0, 0)), target->size());
    }

    void TearDown() override {
        if (palette) s.ReleasePaletteForm(palette);
    }

    QWidget* PaletteWidget() const {
        const auto children = panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return children.size() == 1 ? children.front() : nullptr;
    }

    QListView* Grid() const { return panel->findChild<QListView*>(); }

    std::string Property(const char* name) {
        char buffer[1024];
        EXPECT_EQ(s.GetProperty(palette, name, buffer, sizeof buffer), 1) << name;
        return buffer;
    }

    // The centre of the grid's row-th item, in the host window's coordinates.
    QPoint ItemPoint(int row) {
        QListView* grid = Grid();
        const QModelIndex item = grid->model()->index(row, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->visualRect(item).isValid(); }, 5000));
        const QRect rect = grid->visualRect(item);
        return grid->viewport()->mapTo(&window, rect.center());
    }

    QWindow* Window() { return window.windowHandle(); }

    // The copy of the dragged item that follows the pointer, when one is shown.
    static QWidget* DragCopy() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowType() == Qt::ToolTip) return top;
        return nullptr;
    }

    // Press on an item and move in steps to a point of the window, button held.
    void DragTo(QPoint from, QPoint to, int steps = 8) {
        QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(Window(), from + (to - from) * i / steps);
            const QCursor* cursor = QGuiApplication::overrideCursor();
            host.cursorShapes.push_back(cursor ? cursor->shape() : -1);
        }
    }
};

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
        bad[at] = static_cast<char>(0xFF);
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
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::UserRole + 1).toString().toStdString(),
              own.File("y-new.cvmat"));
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
