// The palette's test fixture: the service loaded, a host window under offscreen Qt with the
// palette embedded in it, a library folder of the test's own, and the host's hooks recorded;
// driven through the window as a user's mouse would.
#pragma once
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

// Named, so that the test files share one fixture class.
namespace palette_test {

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

inline void DragHook(void* user, int32_t x, int32_t y, uint32_t kind, uint8_t* accept) {
    auto* host = static_cast<Host*>(user);
    host->drags.push_back({QPoint(x, y), kind});
    EXPECT_EQ(*accept, 0);
    *accept = host->acceptArea.contains(QPoint(x, y)) ? 1 : 0;
}

inline void DropHook(void* user, int32_t x, int32_t y, const char* fileName) {
    auto* host = static_cast<Host*>(user);
    host->drops.emplace_back(QPoint(x, y), fileName);
    if (host->onDrop) host->onDrop();
}

inline void WritePng(const std::string& path, QColor color) {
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

} // namespace palette_test
