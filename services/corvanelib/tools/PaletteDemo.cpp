// corvane-palette-demo: the palette inside a plain host window, for looking at it.
//
//   corvane-palette-demo [--service PATH] [--tab material|texture] [FOLDER]
//
// The window holds a panel with the palette of FOLDER (by default the sample library
// beside the program) and a drop field that accepts materials and shows what was dropped.
#include "CorvaneLibEntries.h"
#include "ServiceLoader.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

using corvanelib::Entries;

// The panel that hosts the palette and keeps it sized to itself.
class Panel : public QFrame {
public:
    Entries* entries = nullptr;
    CvnPalette palette = 0;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        if (palette) entries->SetBoundsRect(palette, 0, 0, width(), height());
    }
};

QLabel* dropField = nullptr;

void OnDrag(void*, int32_t x, int32_t y, uint32_t kind, uint8_t* accept) {
    const QRect area(dropField->mapToGlobal(QPoint(0, 0)), dropField->size());
    *accept = kind == CVN_DRAG_MATERIAL && area.contains(x, y);
}

void OnDrop(void*, int32_t, int32_t, const char* fileName) {
    dropField->setText(QString("Dropped:\n%1").arg(QString::fromUtf8(fileName)));
}

} // namespace

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    std::string service = CORVANE_DEFAULT_SERVICE;
    std::string folder = CORVANE_DEFAULT_LIBRARY;
    std::string tab = "material";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--service" && i + 1 < argc) service = argv[++i];
        else if (arg == "--tab" && i + 1 < argc) tab = argv[++i];
        else folder = arg;
    }
    Entries e;
    void* module = nullptr; // freed before the application object goes, as the host does
    try {
        e = service_loader::Load<Entries>(service, &module);
    } catch (const service_loader::LoadError& error) {
        std::fprintf(stderr, "corvane-palette-demo: %s\n", error.what());
        return 1;
    }

    int result;
    {
        QWidget window;
        window.setWindowTitle("Palette host");
        auto* layout = new QHBoxLayout(&window);
        auto* panel = new Panel;
        panel->entries = &e;
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setMinimumSize(328, 289);
        layout->addWidget(panel, 1);
        dropField = new QLabel("Drop Material");
        dropField->setAlignment(Qt::AlignCenter);
        dropField->setWordWrap(true);
        dropField->setFrameShape(QFrame::Box);
        dropField->setMinimumWidth(200);
        layout->addWidget(dropField);
        window.resize(600, 420);
        window.show();

        panel->palette = e.CreatePaletteForm(folder.c_str());
        e.RegistProcDragNotify(panel->palette, nullptr, OnDrag);
        e.RegistProcDropNotify(panel->palette, nullptr, OnDrop);
        e.SetProperty(panel->palette, CVN_PALETTE_VISIBLE_TAB, tab.c_str());
        e.ShowPaletteForm(panel->palette, panel->winId());
        e.SetBoundsRect(panel->palette, 0, 0, panel->width(), panel->height());
        result = app.exec();
        e.ReleasePaletteForm(panel->palette);
    }
    dlclose(module);
    return result;
}
