#pragma once
// The main window: the material palette, the drop panel, the color controls and the
// render button, with the start-up sequence that finds and loads the material library
// service.

#include "corvane/CVNPalette.h"
#include "platform/System.h"
#include "ui/Ui.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TMainForm : public ui::TForm {
public:
    // Makes the window and its controls. executablePath gives the places of the settings
    // file, the image and the libraries (host/FileLocations.h; the running program's own
    // path by default).
    explicit TMainForm(std::string executablePath = platform::ExecutablePath());
    ~TMainForm() override;

    // The controls, owned by the window.
    ui::TPanel* Panel1 = nullptr;
    ui::TPanel* Panel2 = nullptr;
    ui::TSplitter* Splitter1 = nullptr;
    ui::TTrackBar* tbrColorR = nullptr;
    ui::TLabel* Label1 = nullptr;
    ui::TEdit* edtColorR = nullptr;
    ui::TTrackBar* tbrColorG = nullptr;
    ui::TTrackBar* tbrColorB = nullptr;
    ui::TEdit* edtColorG = nullptr;
    ui::TEdit* edtColorB = nullptr;
    ui::TLabel* Label2 = nullptr;
    ui::TLabel* Label3 = nullptr;
    ui::TLabel* Label4 = nullptr;
    ui::TButton* Button1 = nullptr;
    ui::TPanel* pnlDropTarget = nullptr;
    ui::TShape* shpColor = nullptr;
    ui::TImage* Image1 = nullptr;
    ui::TLabel* Label5 = nullptr;
    ui::TLabel* Label6 = nullptr;

    // The material palette inside Panel1; none before start-up and after close.
    std::unique_ptr<TCVNPalette> FPalette;
    // The color triple: 0 red, 1 green, 2 blue (the Tag of each component's controls).
    std::array<float, 3> FColor{};
    // The material file dropped last, as the palette delivered it.
    std::string FMaterialFile;

    // Handlers.
    void FormCreate(ui::TObject* Sender);
    void FormShow(ui::TObject* Sender);
    void FormClose(ui::TObject* Sender, ui::TCloseAction& Action);
    void Panel1Resize(ui::TObject* Sender);
    void PaletteDragOver(ui::TObject* Sender, uint8_t Kind, bool& Accept);
    void PaletteDrop(ui::TObject* Sender, const std::string& FileName);
    void edtColorRExit(ui::TObject* Sender);
    void edtColorRKeyPress(ui::TObject* Sender, char& Key);
    void tbrColorRChange(ui::TObject* Sender);
    void Button1Click(ui::TObject* Sender);

    // Switches the color edits and sliders on (white edits, sliders shown) or off.
    void EnableColorControls(bool Enabled);
    // A color component 0..1 as a byte, rounded half to even and limited to 0..255.
    static int ColorToByte(float Value);
    // Stores one component and repaints the swatch.
    void SetColorComponent(int Index, float Value);
    // The three color edit texts joined by single blanks.
    std::string GetColorText() const;

    // The rendered preview's file: "Tavrel.tga" beside the executable, or in the user's data
    // folder when installed.
    std::string ImageFileName() const;

    // The ini file that takes the settings: beside the executable, or the user's own when
    // installed (read before the one beside the executable).
    std::string IniFileName() const;

private:
    ui::TEdit* ColorEdit(int index) const;
    ui::TTrackBar* ColorSlider(int index) const;

    std::string executablePath_;
};

extern TMainForm* MainForm;

// Gives the process its console (platform::AllocConsole): true when it made one, false once
// the process has it. The render asks at every click; tests put a recorder here.
extern bool (*ConsoleRequest)();

// The bindings' exit steps, last started first: the renderer's, then the material library's.
void RunExitSteps();
