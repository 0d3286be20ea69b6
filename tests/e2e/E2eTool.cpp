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
#include "ui/Ui.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: e2e_tool close WINDOW\n"
                         "       e2e_tool caption SHOT.png X Y WIDTH HEIGHT TEXT\n");
    return 2;
}

int CloseWindow(const char* id) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(id, &end, 0);
    if (!*id || *end || window == 0) return Usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "e2e_tool: cannot open the display\n");
        return 1;
    }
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
    const QImage shot(QString::fromLocal8Bit(argv[2]));
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    const int width = std::atoi(argv[5]), height = std::atoi(argv[6]);
    if (shot.isNull() || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > shot.width() || y + height > shot.height()) {
        std::fprintf(stderr, "e2e_tool: no %dx%d area at %d,%d in %s\n", width, height, x, y,
                     argv[2]);
        return 2;
    }
    const QImage seen = shot.copy(x, y, width, height).convertToFormat(QImage::Format_RGB32);
    const QImage expected = DrawDropPanel(width, height, argv[7]);
    if (expected.size() != seen.size()) {
        std::fprintf(stderr, "e2e_tool: the panel drawn is %dx%d\n", expected.width(),
                     expected.height());
        return 2;
    }
    // Text drawn by the same code in the same font on the same display gives the same
    // pixels; allow a few for rounding in anti-aliased edges.
    int differing = 0;
    for (int row = 0; row < height; ++row) {
        const auto* a = reinterpret_cast<const QRgb*>(seen.constScanLine(row));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(row));
        for (int column = 0; column < width; ++column) {
            const int delta = std::max({std::abs(qRed(a[column]) - qRed(b[column])),
                                        std::abs(qGreen(a[column]) - qGreen(b[column])),
                                        std::abs(qBlue(a[column]) - qBlue(b[column]))});
            if (delta > 48) ++differing;
        }
    }
    const int allowed = width * height / 200;
    std::printf("%d of %d pixels differ from a panel captioned \"%s\"\n", differing,
                width * height, argv[7]);
    return differing <= allowed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return CloseWindow(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "caption") == 0) {
        ui::TApplication application(argc, argv);
        return CompareCaption(argc, argv);
    }
    return Usage();
}
