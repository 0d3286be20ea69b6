#include "host/Tavrel_main.h"

#include "corvane/CVNLibrary.h"
#include "corvane/CorvaneLibrary.h"
#include "host/FileLocations.h"
#include "lf/LfLocalSceneProxy.h"
#include "lf/LfWrapperLoader.h"
#include "platform/FloatingPoint.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>

TMainForm* MainForm = nullptr;
bool (*ConsoleRequest)() = &platform::AllocConsole;

namespace {

const char* const IniSection = "Tavrel";
const char* const IniKey = "CorvanePath";
const char* const ServiceFileName = "CorvaneLib.dll";
const char* const SelectFolderMessage =
    "Select CorvaneLF directory.\nCorvaneLFをインストールしたフォルダを指定してください";
const char* const SelectFolderCaption = "CorvaneLF installed folder";

// The rendered preview's width and height.
constexpr int32_t RenderSize = 200;

// The size of the buffer that receives the rough color and rough map texts.
constexpr int32_t RoughTextSize = 261;

// Rounds to the nearest integer, an exact half to the even neighbour.
double RoundHalfEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction < 0.5) return below;
    if (fraction > 0.5) return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

ui::TTrackBar* MakeSlider(ui::TWinControl* parent, int top, int tag) {
    auto* slider = new ui::TTrackBar(parent);
    slider->SetBounds(96, top, 144, 25);
    slider->SetTag(tag);
    slider->SetMin(0);
    slider->SetMax(1000);
    slider->SetPosition(1000);
    slider->SetFrequency(1);
    slider->SetTickStyle(ui::tsNone);
    slider->SetSelStart(0);
    slider->SetSelEnd(0);
    slider->SetLineSize(1);
    slider->SetPageSize(2);
    return slider;
}

ui::TEdit* MakeEdit(ui::TWinControl* parent, int top, int tag) {
    auto* edit = new ui::TEdit(parent);
    edit->SetBounds(32, top, 44, 18);
    edit->SetTag(tag);
    edit->SetText("1.0");
    edit->SetCtl3D(false);
    return edit;
}

ui::TLabel* MakeLabel(ui::TWinControl* parent, int left, int top, const char* caption) {
    auto* label = new ui::TLabel(parent);
    label->SetBounds(left, top, 0, 0);
    label->SetCaption(caption);
    return label;
}

} // namespace

TMainForm::TMainForm(std::string executablePath) : executablePath_(std::move(executablePath)) {
    SetName("MainForm");
    SetCaption("Tavrel");
    SetPosition(ui::poDefaultPosOnly);
    SetColor(ui::clBtnFace);
    SetFont(ui::WindowFont(12));
    SetClientSize(328, 453);

    // The controls in creation order.
    Splitter1 = new ui::TSplitter(this);
    Splitter1->SetBounds(0, 161, 328, 3);
    Splitter1->SetAlign(ui::alTop);
    Splitter1->SetMinSize(30);

    Panel1 = new ui::TPanel(this);
    Panel1->SetBounds(0, 164, 328, 289);
    Panel1->SetAlign(ui::alClient);
    Panel1->SetCaption("Panel1");

    Panel2 = new ui::TPanel(this);
    Panel2->SetBounds(0, 0, 328, 161);
    Panel2->SetAlign(ui::alTop);
    Panel2->SetCaption("");

    Label1 = MakeLabel(Panel2, 8, 32, "Color");
    Label2 = MakeLabel(Panel2, 84, 53, "R");
    Label3 = MakeLabel(Panel2, 84, 77, "G");
    Label4 = MakeLabel(Panel2, 84, 100, "B");

    shpColor = new ui::TShape(Panel2);
    shpColor->SetBounds(8, 50, 20, 64);
    shpColor->SetBrush(ui::TBrush{ui::clWhite, ui::bsSolid});
    shpColor->SetPen(ui::TPen{ui::clBlack, ui::psSolid, 1});

    Image1 = new ui::TImage(Panel2);
    Image1->SetBounds(244, 51, 64, 64);
    Image1->SetStretch(true);

    Label5 = MakeLabel(Panel2, 128, 120, "rough color");
    Label6 = MakeLabel(Panel2, 128, 136, "diffuse map");

    tbrColorR = MakeSlider(Panel2, 48, 0);
    edtColorR = MakeEdit(Panel2, 49, 0);
    tbrColorG = MakeSlider(Panel2, 72, 1);
    tbrColorB = MakeSlider(Panel2, 96, 2);
    edtColorG = MakeEdit(Panel2, 73, 1);
    edtColorB = MakeEdit(Panel2, 97, 2);

    Button1 = new ui::TButton(Panel2);
    Button1->SetBounds(8, 122, 113, 25);
    Button1->SetCaption("RENDER");

    pnlDropTarget = new ui::TPanel(Panel2);
    pnlDropTarget->SetBounds(1, 1, 326, 24);
    pnlDropTarget->SetAlign(ui::alTop);
    pnlDropTarget->SetCaption("Drop Material");
    pnlDropTarget->SetBevelOuter(ui::bvLowered);
    pnlDropTarget->SetFont(ui::WindowFont(16, true));

    // Tab order within each parent.
    Panel1->SetTabOrder(0);
    Panel2->SetTabOrder(1);
    edtColorR->SetTabOrder(0);
    edtColorG->SetTabOrder(1);
    edtColorB->SetTabOrder(2);
    tbrColorR->SetTabOrder(3);
    tbrColorG->SetTabOrder(4);
    tbrColorB->SetTabOrder(5);
    Button1->SetTabOrder(6);
    pnlDropTarget->SetTabOrder(7);

    // Names as the controls are known by.
    const std::pair<ui::TControl*, const char*> names[] = {
        {Panel1, "Panel1"},       {Panel2, "Panel2"},       {Splitter1, "Splitter1"},
        {tbrColorR, "tbrColorR"}, {Label1, "Label1"},       {edtColorR, "edtColorR"},
        {tbrColorG, "tbrColorG"}, {tbrColorB, "tbrColorB"}, {edtColorG, "edtColorG"},
        {edtColorB, "edtColorB"}, {Label2, "Label2"},       {Label3, "Label3"},
        {Label4, "Label4"},       {Button1, "Button1"},     {pnlDropTarget, "pnlDropTarget"},
        {shpColor, "shpColor"},   {Image1, "Image1"},       {Label5, "Label5"},
        {Label6, "Label6"}};
    for (const auto& [control, name] : names) control->SetName(name);

    // Handlers, bound once every setting is in place.
    OnCreate = [this](ui::TObject* sender) { FormCreate(sender); };
    OnShow = [this](ui::TObject* sender) { FormShow(sender); };
    OnClose = [this](ui::TObject* sender, ui::TCloseAction& action) { FormClose(sender, action); };
    Panel1->OnResize = [this](ui::TObject* sender) { Panel1Resize(sender); };
    for (ui::TEdit* edit : {edtColorR, edtColorG, edtColorB}) {
        edit->OnExit = [this](ui::TObject* sender) { edtColorRExit(sender); };
        edit->OnKeyPress = [this](ui::TObject* sender, char& key) { edtColorRKeyPress(sender, key); };
    }
    for (ui::TTrackBar* slider : {tbrColorR, tbrColorG, tbrColorB})
        slider->OnChange = [this](ui::TObject* sender) { tbrColorRChange(sender); };
    Button1->OnClick = [this](ui::TObject* sender) { Button1Click(sender); };
}

TMainForm::~TMainForm() {
    // A palette still held (the window destroyed without being closed) is released while
    // the service is loaded; a palette must never outlive it.
    FPalette.reset();
}

std::string TMainForm::ImageFileName() const { return locations::ImageFile(executablePath_); }

std::string TMainForm::IniFileName() const { return locations::SettingsFile(executablePath_); }

// ---- start-up, close ----

void TMainForm::FormCreate(ui::TObject*) { FColor = {1.0f, 1.0f, 1.0f}; }

void TMainForm::FormShow(ui::TObject*) {
    platform::LayeredIniFile settings = locations::Settings(executablePath_);
    std::string Path = settings.ReadString(IniSection, IniKey, "");
    // Kept for an end without a folder: a cancel, or a service that cannot be loaded,
    // leaves the folder stored before in place (a drive that is not mounted now may be
    // back at the next start, which asks again while the folder is missing).
    const std::string stored = Path;

    for (;;) {
        if (!Path.empty() && platform::FileExists(Path + platform::PathDelimiter + ServiceFileName))
            break;
        ui::ShowMessage(SelectFolderMessage);
        // The chooser opens where the folder tried last is (or its nearest existing
        // parent), else beside the program, which is where the service's folder comes.
        std::string start = platform::NearestExistingFolder(Path);
        if (start.empty())
            start = platform::NearestExistingFolder(locations::ProgramFolder(executablePath_));
        Path.clear();
        if (!ui::SelectDirectory(SelectFolderCaption, Path, start)) {
            Path.clear();
            break;
        }
    }

    if (!Path.empty()) {
        Path = platform::IncludeTrailingPathDelimiter(Path);
        LoadCorvaneLibrary(Path);
        if (!CorvaneLibraryLoaded()) {
            // The folder holds the file, but the service in it is unusable: say why, and
            // end as after a cancel.
            ui::ShowMessage("The material library service in " + Path + " could not be loaded (" +
                            ServiceFileName + ").\n" + platform::LastModuleError());
            Path.clear();
        }
    }

    if (Path.empty()) {
        if (ui::Application) ui::Application->Terminate();
    } else {
        // An installed program's palette shows the user's own library too, made when missing.
        locations::MakeUserFolders(executablePath_);
        FPalette = std::make_unique<TCVNPalette>(locations::PaletteFolders(executablePath_));
        FPalette->SetVisibleTab("material");
        FPalette->ShowIn(Panel1);
        FPalette->AddDropTarget(pnlDropTarget);
        FPalette->OnDrop = [this](ui::TObject* sender, const std::string& fileName) {
            PaletteDrop(sender, fileName);
        };
        FPalette->OnDragOver = [this](ui::TObject* sender, uint8_t kind, bool& accept) {
            PaletteDragOver(sender, kind, accept);
        };
        EnableColorControls(false);
    }

    settings.WriteString(IniSection, IniKey, Path.empty() ? stored : Path);
}

void TMainForm::FormClose(ui::TObject*, ui::TCloseAction&) { FPalette.reset(); }

void TMainForm::Panel1Resize(ui::TObject*) {
    if (FPalette) FPalette->UpdateBounds();
}

void TMainForm::EnableColorControls(bool Enabled) {
    for (ui::TEdit* edit : {edtColorR, edtColorG, edtColorB}) edit->SetEnabled(Enabled);
    for (ui::TTrackBar* slider : {tbrColorR, tbrColorG, tbrColorB}) slider->SetEnabled(Enabled);
    for (ui::TEdit* edit : {edtColorR, edtColorG, edtColorB})
        edit->SetColor(Enabled ? ui::clWhite : ui::clBtnFace);
    for (ui::TTrackBar* slider : {tbrColorR, tbrColorG, tbrColorB}) slider->SetVisible(Enabled);
}

// ---- material drop ----

void TMainForm::PaletteDragOver(ui::TObject*, uint8_t Kind, bool& Accept) { Accept = Kind == 1; }

void TMainForm::PaletteDrop(ui::TObject*, const std::string& FileName) {
    FMaterialFile = FileName;
    pnlDropTarget->SetCaption(platform::ExtractFileName(FileName));

    TCVNLibrary library(FileName);
    std::string typeTag, value, description;
    EnableColorControls(library.SearchParameter("Color", typeTag, value, description) == 1);

    {
        ui::TBitmap bitmap;
        library.ReadPreviewImage(bitmap);
        Image1->SetPicture(bitmap);
    }

    char buffer[RoughTextSize] = {};
    if (CorvaneLibraryGetRoughColor &&
        CorvaneLibraryGetRoughColor(library.Handle(), 1, buffer, RoughTextSize) == 0)
        Label5->SetCaption(BufferText(buffer, RoughTextSize));
    if (CorvaneLibraryGetRoughMap &&
        CorvaneLibraryGetRoughMap(library.Handle(), 1, buffer, RoughTextSize) == 0)
        Label6->SetCaption(BufferText(buffer, RoughTextSize));
}

// ---- color controls ----

ui::TEdit* TMainForm::ColorEdit(int index) const {
    for (ui::TEdit* edit : {edtColorR, edtColorG, edtColorB})
        if (edit->Tag() == index) return edit;
    return nullptr;
}

ui::TTrackBar* TMainForm::ColorSlider(int index) const {
    for (ui::TTrackBar* slider : {tbrColorR, tbrColorG, tbrColorB})
        if (slider->Tag() == index) return slider;
    return nullptr;
}

void TMainForm::edtColorRExit(ui::TObject* Sender) {
    auto* edit = dynamic_cast<ui::TEdit*>(Sender);
    if (!edit) return;
    const int index = edit->Tag();

    float value = 0;
    if (!ui::TryStrToFloat(edit->Text(), value)) {
        value = 0;
        edit->SetText("0.0");
    }
    SetColorComponent(index, value);

    if (ui::TTrackBar* slider = ColorSlider(index)) {
        // The slider limits the position itself; the limits here only keep the conversion
        // to an integer defined.
        const double position = RoundHalfEven(double(slider->Max()) * double(value));
        slider->SetPosition(int(std::clamp(position, -1.0, double(slider->Max()) + 1)));
    }

    edit->SetSelStart(0);
    edit->SetSelLength(int(edit->Text().size()));
}

void TMainForm::edtColorRKeyPress(ui::TObject* Sender, char& Key) {
    if (Key != '\r') return;
    edtColorRExit(Sender);
    Key = 0;
}

void TMainForm::tbrColorRChange(ui::TObject* Sender) {
    auto* slider = dynamic_cast<ui::TTrackBar*>(Sender);
    if (!slider) return;
    const int index = slider->Tag();
    const float value = float(double(slider->Position()) / double(slider->Max()));
    if (ui::TEdit* edit = ColorEdit(index)) edit->SetText(ui::FormatFixed(value, 3));
    SetColorComponent(index, value);
}

int TMainForm::ColorToByte(float Value) {
    const double n = RoundHalfEven(double(Value) * 255.0);
    if (!(n > 0)) return 0;
    if (n > 255) return 255;
    return int(n);
}

void TMainForm::SetColorComponent(int Index, float Value) {
    if (Index < 0 || Index > 2) return;
    FColor[Index] = Value;
    const ui::TColor color = ui::TColor(ColorToByte(FColor[0])) +
                             256 * ui::TColor(ColorToByte(FColor[1])) +
                             65536 * ui::TColor(ColorToByte(FColor[2]));
    shpColor->SetBrushColor(color);
}

std::string TMainForm::GetColorText() const {
    return edtColorR->Text() + " " + edtColorG->Text() + " " + edtColorB->Text();
}

// ---- render ----

void TMainForm::Button1Click(ui::TObject*) {
    if (FMaterialFile.empty()) return;

    // The console is in place before the renderer service is loaded; a process has one at
    // most, so only the first request succeeds and later failures mean nothing.
    ConsoleRequest();
    LoadLfWrapper();

    // Everything below belongs to this click: on any error the library (when open) goes
    // first, then the proxy with every element made in it.
    TLfLocalSceneProxy proxy;

    const uint32_t light = proxy.NewLight(
        "point", {"position", MakeLfVector3(4.0, -3.5, 4.5), "color",
                  MakeLfVector3(100.0, 100.0, 100.0)});
    proxy.LightOn(light);

    uint32_t material = 0;
    {
        TCVNLibrary library(FMaterialFile);
        const std::string text = GetColorText();
        // Assigned whether or not the material has the parameter.
        library.AssignParameterValue("Color", "@vc3", text);
        material = library.GetRenderIdent(proxy);
    }

    proxy.MaterialBegin(material);
    // The sphere is not added itself: the surface engine refers to it and is added inside
    // the material block, so that it carries the material.
    const uint32_t sphere = proxy.NewObject("sphere", {"radius", 2.0});
    const uint32_t engine = proxy.NewObject(
        "surface-engine",
        {"surfaces", sphere, "tolerance", 0.02, 0.1, 0.2, "curvature", 0.02});
    proxy.AddObject(engine);
    proxy.MaterialEnd();

    // The path is built anew at each click.
    const uint32_t imager = proxy.NewImager("tga-saver", {"file", ImageFileName()});
    proxy.ImagerBegin(imager);
    const uint32_t camera = proxy.NewCamera(
        "pinhole", {"eye", MakeLfVector3(4.0, 0.0, 3.0), "aim", MakeLfVector3(0.0, 0.0, 0.0)});
    proxy.ImagerEnd();

    proxy.Render(camera, RenderSize, RenderSize);
}

// ---- exit ----

void RunExitSteps() {
    FinalizeLfWrapper();
    // The renderer's unload leaves division by zero and overflow unmasked (0x1333). Where
    // that word came from, a trap was an error one could catch; here it is SIGFPE, which
    // ends the process. What runs from now on is not ours to vet: the material service's
    // destructors as it unloads, then the window framework's teardown. So the exit runs
    // under the platform's defaults, set right after the renderer is gone (nothing runs in
    // between), and the renderer binding still leaves and reports 0x1333 on its own.
    platform::SetDefaultFloatingPoint();
    UnloadCorvaneLibrary();
}
