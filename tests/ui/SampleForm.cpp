// A small form made with the window layer, for a look under a virtual display: the
// start-up message text in the window font, a drop panel, a swatch, sliders, edits and a
// picture. With "--message" it first shows the start-up message in the real message box,
// with "--choose [FOLDER]" the folder chooser, opened in FOLDER (and prints what it gave).
#include "ui/Ui.h"

#include <QApplication>
#include <QFontInfo>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

static const char* const StartupMessage =
    "Select CorvaneLF directory.\nCorvaneLFをインストールしたフォルダを指定してください";

int main(int argc, char** argv) {
    ui::TApplication app(argc, argv);
    ui::Application->Initialize();
    ui::TForm* form = nullptr;
    ui::Application->CreateForm(form);
    form->SetCaption("Tavrel");
    form->SetClientSize(328, 320);

    auto* splitter = new ui::TSplitter(form);
    splitter->SetBounds(0, 175, 328, 3);
    auto* bottom = new ui::TPanel(form);
    bottom->SetAlign(ui::alClient);
    bottom->SetCaption("Panel1");
    auto* top = new ui::TPanel(form);
    top->SetBounds(0, 0, 328, 175);
    top->SetAlign(ui::alTop);

    auto* drop = new ui::TPanel(top);
    drop->SetBounds(1, 1, 326, 24);
    drop->SetAlign(ui::alTop);
    drop->SetBevelOuter(ui::bvLowered);
    drop->SetFont(ui::WindowFont(16, true));
    drop->SetCaption("Drop Material");

    auto* message = new ui::TLabel(top);
    message->SetBounds(8, 28, 0, 0);
    message->SetCaption(StartupMessage);
    std::fprintf(stderr, "window font resolves to %s\n",
                 QFontInfo(message->Widget()->font()).family().toUtf8().constData());

    auto* swatch = new ui::TShape(top);
    swatch->SetBounds(8, 64, 20, 64);
    swatch->SetBrushColor(ui::RGB(255, 128, 0));

    const char* names[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        auto* edit = new ui::TEdit(top);
        edit->SetBounds(32, 63 + 24 * i, 44, 18);
        edit->SetCtl3D(false);
        edit->SetText(ui::FormatFixed(0.5 + 0.25 * i));
        edit->SetColor(i == 2 ? ui::clBtnFace : ui::clWhite);
        auto* label = new ui::TLabel(top);
        label->SetBounds(84, 67 + 24 * i, 8, 12);
        label->SetCaption(names[i]);
        auto* bar = new ui::TTrackBar(top);
        bar->SetBounds(96, 62 + 24 * i, 144, 25);
        bar->SetMax(1000);
        bar->SetTickStyle(ui::tsNone);
        bar->SetPosition(500 + 250 * i);
    }

    ui::TBitmap bitmap;
    bitmap.SetPixelFormat(ui::pf32bit);
    bitmap.SetSize(2, 2);
    bitmap.ScanLine(0)[0] = 0x00FF0000;
    bitmap.ScanLine(0)[1] = 0x0000FF00;
    bitmap.ScanLine(1)[0] = 0x000000FF;
    bitmap.ScanLine(1)[1] = 0x00FFFFFF;
    auto* image = new ui::TImage(top);
    image->SetBounds(244, 65, 64, 64);
    image->SetPicture(bitmap);

    auto* button = new ui::TButton(top);
    button->SetBounds(8, 136, 113, 25);
    button->SetCaption("RENDER");
    auto* rough = new ui::TLabel(top);
    rough->SetBounds(128, 134, 0, 0);
    rough->SetCaption("rough color");

    if (argc > 1 && std::strcmp(argv[1], "--message") == 0)
        form->OnShow = [](ui::TObject*) { ui::ShowMessage(StartupMessage); };
    if (argc > 1 && std::strcmp(argv[1], "--choose") == 0)
        form->OnShow = [start = std::string(argc > 2 ? argv[2] : "")](ui::TObject*) {
            std::string path = "preset";
            const bool chosen = ui::SelectDirectory("CorvaneLF installed folder", path, start);
            std::printf("chosen=%d path=[%s]\n", int(chosen), path.c_str());
            std::fflush(stdout);
        };
    // The palette's parent gets a native window of its own, as the program's does.
    std::fprintf(stderr, "Panel1 window %lu\n", static_cast<unsigned long>(bottom->Handle()));
    bottom->OnResize = [bottom](ui::TObject*) {
        std::fprintf(stderr, "Panel1 resized to %d x %d at %d\n", bottom->Width(),
                     bottom->Height(), bottom->Top());
    };
    ui::Application->Run();
    return 0;
}
