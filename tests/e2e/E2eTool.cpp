// Helpers for driving the real program from outside, on the X display in DISPLAY.
//
//   e2e_tool close WINDOW
//       Asks a top-level window to close, as a window manager's close button does
//       (WM_DELETE_WINDOW); without a window manager nothing else can.
//   e2e_tool caption SHOT.png X Y WIDTH HEIGHT TEXT
//       Tells whether the drop panel at X, Y (WIDTH x HEIGHT, screen pixels) of the screenshot
//       shows TEXT: draws a drop panel with that caption through the window layer, exactly
//       as the program builds it, and compares the two pictures. Exit 0 when they match,
//       1 when not (the number of differing pixels is printed), 2 on bad arguments.
//   e2e_tool popup WINDOW
//       Exit 0 when the window is a popup (a completion list, a menu: a window the window
//       manager never sees), 1 when it is not.
//   e2e_tool chooser-field SHOT.png X Y TEXT
//       Tells whether the folder chooser whose window is at X, Y of the screenshot shows TEXT
//       in its name field: builds the chooser as the program does, finds its field and
//       draws it with TEXT, and compares the insides of the two fields (their frames show
//       the focus). Exit codes as for caption.
//   e2e_tool drag-source FILE
//       Shows a small window titled "e2e drag source" at 900, 40 that acts as a file manager
//       would: a press and a move on it start a drag of FILE's URL (the desktop's
//       drag-and-drop protocol); it ends once the drag is done, exit 0 when a program took
//       the file, 1 when none did.
//   e2e_tool layout BUNDLE
//       Builds the main window as the program does, with the palette of the bundle's
//       material service on the libraries the program's palette shows (the bundle's sample
//       library; installed, the user's own library before it), and prints where its
//       controls are,
//       as shell assignments of (left top width height) in the window's client area:
//       DROP_PANEL, EDIT_R/G/B, SLIDER_R/G/B, SWATCH, RENDER_BUTTON, PALETTE_PANEL; then
//       PALETTE_GRID (the grid's origin in the palette panel), PALETTE_SEARCH (its search
//       field, in the client area) and PALETTE_ITEMS (the client
//       point at the middle of each item of the material tab, x y after x y). Exit 1 when
//       the palette does not come up.
#include "corvane/CVNPalette.h"
#include "corvane/CorvaneLibrary.h"
#include "host/FileLocations.h"
#include "host/Tavrel_main.h"
#include "ui/FolderDialog.h"
#include "ui/Ui.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>

#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QPixmap>
#include <QSignalBlocker>
#include <QWidget>

#include <X11/Xlib.h>
// X names a mouse button Button1, as the main window names its render button.
#undef Button1

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: e2e_tool close WINDOW\n"
                         "       e2e_tool caption SHOT.png X Y WIDTH HEIGHT TEXT\n"
                         "       e2e_tool popup WINDOW\n"
                         "       e2e_tool chooser-field SHOT.png X Y TEXT\n"
                         "       e2e_tool layout BUNDLE\n"
                         "       e2e_tool drag-source FILE\n");
    return 2;
}

// A window id as xdotool prints it; 0 for none.
unsigned long WindowId(const char* id) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(id, &end, 0);
    return *id && !*end ? window : 0;
}

Display* OpenDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) std::fprintf(stderr, "e2e_tool: cannot open the display\n");
    return display;
}

int CloseWindow(const char* id) {
    const unsigned long window = WindowId(id);
    if (window == 0) return Usage();
    Display* display = OpenDisplay();
    if (!display) return 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}

int IsPopup(const char* id) {
    const unsigned long window = WindowId(id);
    if (window == 0) return Usage();
    Display* display = OpenDisplay();
    if (!display) return 1;
    XWindowAttributes attributes{};
    const bool popup = XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect;
    XCloseDisplay(display);
    return popup ? 0 : 1;
}

// The number of pixels of two pictures of one size whose colors differ by more than the
// anti-aliasing of an edge explains.
int DifferingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int row = 0; row < a.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(row));
        for (int column = 0; column < a.width(); ++column) {
            const int delta = std::max({std::abs(qRed(p[column]) - qRed(q[column])),
                                        std::abs(qGreen(p[column]) - qGreen(q[column])),
                                        std::abs(qBlue(p[column]) - qBlue(q[column]))});
            if (delta > 48) ++differing;
        }
    }
    return differing;
}

// The area of the screenshot, or a null picture (with a message) when it is not inside it.
QImage Area(const QImage& shot, const char* file, QRect area) {
    if (shot.isNull() || area.isEmpty() || !shot.rect().contains(area)) {
        std::fprintf(stderr, "e2e_tool: no %dx%d area at %d,%d in %s\n", area.width(),
                     area.height(), area.x(), area.y(), file);
        return {};
    }
    return shot.copy(area).convertToFormat(QImage::Format_RGB32);
}

int CompareChooserField(char** argv) {
    ui::FolderDialog dialog("CorvaneLF installed folder", {});
    QLineEdit* field = dialog.NameField();
    if (!field) {
        std::fprintf(stderr, "e2e_tool: the folder chooser has no name field\n");
        return 2;
    }
    // Laid out as on the screen, without showing it there, before the text goes in: a text
    // set while the field is still narrow would stay scrolled.
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.show();
    QCoreApplication::processEvents();
    {
        // Unheard by the chooser: a name it finds in a folder it would select, and selecting
        // puts the item's own name into a field that has no focus.
        const QSignalBlocker unheard(field);
        field->setText(QString::fromLocal8Bit(argv[5]));
    }
    // The inside of the field: its frame shows whether it has the focus.
    const QRect inside = field->rect().adjusted(3, 3, -3, -3);
    const QImage expected = field->grab(inside).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = field->mapTo(&dialog, inside.topLeft()) + QPoint(std::atoi(argv[3]), std::atoi(argv[4]));
    const QImage seen = Area(QImage(QString::fromLocal8Bit(argv[2])), argv[2], QRect(at, inside.size()));
    if (seen.isNull() || expected.size() != seen.size()) return 2;
    // A text cursor may stand at the end of the text; allow for it and for edges.
    const int differing = DifferingPixels(seen, expected);
    std::printf("%d of %d pixels differ from a field that reads \"%s\"\n", differing,
                seen.width() * seen.height(), argv[5]);
    return differing <= inside.height() + seen.width() * seen.height() / 200 ? 0 : 1;
}

// The drop panel as the main window builds it: lowered outer bevel, the window font at 16
// pixels, bold, caption centred.
QImage DrawDropPanel(int width, int height, const std::string& caption) {
    ui::TForm form;
    form.SetClientSize(width, height);
    auto* panel = new ui::TPanel(&form);
    panel->SetBounds(0, 0, width, height);
    panel->SetBevelOuter(ui::bvLowered);
    panel->SetFont(ui::WindowFont(16, true));
    panel->SetCaption(caption);
    return panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int CompareCaption(int argc, char** argv) {
    if (argc != 8) return Usage();
    const int width = std::atoi(argv[5]), height = std::atoi(argv[6]);
    const QImage seen = Area(QImage(QString::fromLocal8Bit(argv[2])), argv[2],
                             QRect(std::atoi(argv[3]), std::atoi(argv[4]), width, height));
    if (seen.isNull()) return 2;
    const QImage expected = DrawDropPanel(width, height, argv[7]);
    if (expected.size() != seen.size()) {
        std::fprintf(stderr, "e2e_tool: the panel drawn is %dx%d\n", expected.width(),
                     expected.height());
        return 2;
    }
    // Text drawn by the same code in the same font on the same display gives the same
    // pixels; allow a few for rounding in anti-aliased edges.
    const int differing = DifferingPixels(seen, expected);
    std::printf("%d of %d pixels differ from a panel captioned \"%s\"\n", differing,
                width * height, argv[7]);
    return differing <= width * height / 200 ? 0 : 1;
}

// Processes events until ready() holds; false after ten seconds.
template <class Ready>
bool WaitFor(Ready ready) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int PrintLayout(const std::string& bundle) {
    const std::string program = bundle + "/Tavrel";
    TMainForm form(program);
    form.OnShow = nullptr; // its start-up steps (the ini file, the folder asked for) are not wanted here
    form.Show();
    QWidget* client = form.Widget();
    auto print = [client](const char* name, ui::TControl* control) {
        const QWidget* w = control->Widget();
        const QPoint at = w->mapTo(client, QPoint(0, 0));
        std::printf("%s=(%d %d %d %d)\n", name, at.x(), at.y(), w->width(), w->height());
    };
    print("DROP_PANEL", form.pnlDropTarget);
    print("EDIT_R", form.edtColorR);
    print("EDIT_G", form.edtColorG);
    print("EDIT_B", form.edtColorB);
    print("SLIDER_R", form.tbrColorR);
    print("SLIDER_G", form.tbrColorG);
    print("SLIDER_B", form.tbrColorB);
    print("SWATCH", form.shpColor);
    print("RENDER_BUTTON", form.Button1);
    print("PALETTE_PANEL", form.Panel1);

    // The palette as the program shows it at start.
    LoadCorvaneLibrary(bundle + "/CorvaneLF/");
    if (!CorvaneLibraryLoaded()) {
        std::fprintf(stderr, "e2e_tool: no material service in %s\n", bundle.c_str());
        return 1;
    }
    int status = 0;
    {
        TCVNPalette palette(locations::PaletteFolders(program));
        palette.SetVisibleTab("material");
        palette.ShowIn(form.Panel1);
        QListView* grid = nullptr;
        const bool ready = WaitFor([&] {
            grid = form.Panel1->Widget()->findChild<QListView*>();
            return grid && grid->isVisible() && grid->model()->rowCount() > 0 &&
                   grid->visualRect(grid->model()->index(0, 0)).isValid();
        });
        if (ready) {
            const QPoint origin = grid->viewport()->mapTo(form.Panel1->Widget(), QPoint(0, 0));
            std::printf("PALETTE_GRID=(%d %d)\n", origin.x(), origin.y());
            if (const QLineEdit* search = form.Panel1->Widget()->findChild<QLineEdit*>()) {
                const QPoint at = search->mapTo(client, QPoint(0, 0));
                std::printf("PALETTE_SEARCH=(%d %d %d %d)\n", at.x(), at.y(), search->width(),
                            search->height());
            }
            std::printf("PALETTE_ITEMS=(");
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QRect item = grid->visualRect(grid->model()->index(row, 0));
                const QPoint middle = grid->viewport()->mapTo(client, item.center());
                std::printf("%s%d %d", row ? " " : "", middle.x(), middle.y());
            }
            std::printf(")\n");
        } else {
            std::fprintf(stderr, "e2e_tool: the palette's grid did not come up\n");
            status = 1;
        }
    }
    UnloadCorvaneLibrary();
    return status;
}

// A window from which a press and a move drag a file's URL away, as from a file manager.
class DragSource : public QWidget {
public:
    explicit DragSource(const QString& file) : file_(file) {
        setWindowTitle(QStringLiteral("e2e drag source"));
        setGeometry(900, 40, 160, 120);
    }
    int Result() const { return result_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
        dragging_ = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file_)});
        drag->setMimeData(data);
        result_ = drag->exec(Qt::CopyAction) == Qt::IgnoreAction ? 1 : 0;
        QCoreApplication::quit();
    }

private:
    QString file_;
    bool dragging_ = false;
    int result_ = 1;
};

int RunDragSource(const char* file) {
    DragSource source(QString::fromLocal8Bit(file));
    source.show();
    QCoreApplication::exec();
    return source.Result();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return CloseWindow(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "popup") == 0) return IsPopup(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "chooser-field") == 0) {
        ui::TApplication application(argc, argv);
        return CompareChooserField(argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "caption") == 0) {
        ui::TApplication application(argc, argv);
        return CompareCaption(argc, argv);
    }
    if (argc == 3 && std::strcmp(argv[1], "drag-source") == 0) {
        QApplication application(argc, argv);
        return RunDragSource(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "layout") == 0) {
        ui::TApplication application(argc, argv);
        return PrintLayout(argv[2]);
    }
    return Usage();
}
