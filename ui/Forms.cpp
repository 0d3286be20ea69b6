/*
 * Forms are top-level window controls whose widget asks CloseQuery before it closes. TApplication
 * makes or reuses the QApplication, keeps the forms it owns (the first one added becomes the main
 * form) and runs Qt's event loop until Terminate. Calls must come in this order: make the
 * application, then CreateForm or AdoptForm, then Run. Closing the main form with any action other
 * than caNone calls Terminate, and the application's destructor deletes the remaining forms.
 * Handlers run through Dispatch, which turns an exception into an error box, so no exception
 * escapes into Qt's event loop.
 */
#include "ui/Forms.h"

#include "ui/Dialogs.h"
#include "ui/Internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ui {

// Set by the TApplication constructor and cleared by its destructor.
TApplication* Application = nullptr;

namespace {

// Showing the box may throw in turn; the message then goes to stderr, so it is never lost.
void ShowErrorBox(const std::string& message) {
    try {
        Dialogs().ShowError(message);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

} // namespace

// Returns true only when the handler returns normally. Exceptions derived from std::exception go
// to Application->HandleException when an application exists; any other exception shows "Unknown
// error".
bool Dispatch(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        if (Application)
            Application->HandleException(error);
        else
            ShowErrorBox(error.what());
    } catch (...) {
        ShowErrorBox("Unknown error");
    }
    return false;
}

// ---- TForm ----

class FormWidget : public Hosted<QWidget> {
protected:
    void closeEvent(QCloseEvent* event) override {
        auto* form = OwnerOf<TForm>(this);
        // A widget that no form owns closes at once; otherwise CloseQuery decides, and an ignored
        // event keeps the window open.
        if (!form || form->CloseQuery())
            event->accept();
        else
            event->ignore();
    }
};

TForm::TForm() : TWinControl(new FormWidget, nullptr) {
    // The TForm owns the widget, so closing the window only hides it; a caFree close deletes the
    // form, which deletes the widget.
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    // A form always has a font of its own, so every inheriting child resolves Font() to it.
    SetFont(WindowFont());
    SetColor(clBtnFace);
}

TForm::~TForm() {
    // The window is hidden before its children and widget are destroyed. FormDestroyed drops the
    // form from the list, so the DestroyForms loop moves on.
    Widget()->hide();
    if (Application) Application->FormDestroyed(this);
}

void TForm::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Widget()->setWindowTitle(ToQString(caption_));
}

void TForm::SetClientWidth(int width) { SetClientSize(width, Widget()->height()); }
void TForm::SetClientHeight(int height) { SetClientSize(Widget()->width(), height); }

void TForm::SetClientSize(int width, int height) {
    Widget()->resize(std::max(width, 0), std::max(height, 0));
    ControlAccess::Resized(this);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    QWidget* widget = Widget();
    // The frame extra is the outer size minus the client size. With an extra of 8×31, SetBounds(x,
    // y, 400, 300) gives a 392×269 client area.
    const int frameWidth = widget->frameGeometry().width() - widget->width();
    const int frameHeight = widget->frameGeometry().height() - widget->height();
    // A hidden poDefaultPosOnly form ignores left and top, leaving its placement to the window
    // system.
    if (position_ == poDesigned || widget->isVisible()) widget->move(left, top);
    SetClientSize(width - frameWidth, height - frameHeight);
}

TRect TForm::ClientRect() const { return TRect{0, 0, Widget()->width(), Widget()->height()}; }

void TForm::SetVisible(bool visible) {
    // Hiding goes straight to the widget, so OnClose does not run.
    if (visible)
        Show();
    else
        Widget()->hide();
}

void TForm::Show() {
    // OnShow runs only when the window goes from hidden to shown.
    if (Widget()->isVisible()) return;
    if (OnShow) Dispatch([this] { OnShow(this); });
    // A program told to end while its main window was being shown never shows it.
    if (Application && Application->Terminated() && Application->MainForm() == this) return;
    // The chain is rebuilt just before showing, so controls made in OnCreate or OnShow are linked
    // into it.
    UpdateTabChain();
    Widget()->show();
}

// close() sends a close event, which goes through FormWidget::closeEvent to CloseQuery.
void TForm::Close() { Widget()->close(); }

TWinControl* TForm::ActiveControl() const {
    QWidget* focus = Widget()->focusWidget();
    // The walk stops at the form's own widget, so the form itself is never returned.
    for (; focus && focus != Widget(); focus = focus->parentWidget())
        if (auto* control = dynamic_cast<TWinControl*>(ControlOf(focus))) return control;
    return nullptr;
}

void TForm::DoCreate() {
    if (OnCreate) Dispatch([this] { OnCreate(this); });
}

void TForm::DoResize() {
    if (OnResize) Dispatch([this] { OnResize(this); });
}

bool TForm::CloseQuery() {
    TCloseAction action = caHide;
    // A handler that throws counts as caNone, so the window stays open.
    if (OnClose && !Dispatch([this, &action] { OnClose(this, action); })) action = caNone;
    if (action == caNone) return false;
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
    } else if (action == caFree) {
        // The delete is deferred to a zero timer, so the form is not destroyed while its close
        // event is still being handled.
        QTimer::singleShot(0, [this] { delete this; });
    }
    return true;
}

// ---- TApplication ----

struct TApplication::QtApp {
    // Qt keeps referring to the arguments it was given while it lives.
    std::string name;
    int argc = 1;
    // The trailing nullptr ends argv in the usual way.
    char* argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app;
};

TApplication::TApplication(int argc, char** argv) : qt_(std::make_unique<QtApp>()) {
    // Only the program's name is kept; the other arguments never reach Qt.
    qt_->name = argc > 0 && argv && argv[0] ? argv[0] : "Tavrel";
    qt_->argv[0] = qt_->name.data();
    // An existing QApplication is reused as it is; the environment and attribute settings only
    // take effect before one is made.
    if (!QApplication::instance()) {
        // Global points and widgetAt across windows need X11 where both are offered.
        if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") &&
            !std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        // A panel asked for its native window must not turn its siblings native too.
        QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        qt_->app = std::make_unique<QApplication>(qt_->argc, qt_->argv);
    }
    // Closing the last window does not end the loop; only Terminate does.
    QApplication::setQuitOnLastWindowClosed(false);
    // Sets the default font for widgets that have no font of their own.
    QApplication::setFont(ToQFont(WindowFont()));
    Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { terminated_ = false; }

void TApplication::AddForm(TForm* form) {
    forms_.push_back(form);
    // Only the first form added becomes the main form. If the main form is destroyed, the next
    // form added takes its place.
    if (!mainForm_) mainForm_ = form;
}

void TApplication::AdoptForm(TForm* form) {
    AddForm(form);
    form->DoCreate();
}

void TApplication::FormDestroyed(TForm* form) {
    std::erase(forms_, form);
    if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Run() {
    if (mainForm_) mainForm_->Show();
    // A Terminate during the main form's OnShow keeps the loop from starting at all; running_
    // tells Terminate whether the loop has to be told to exit.
    if (!terminated_) {
        running_ = true;
        QApplication::exec();
        running_ = false;
    }
    terminated_ = true;
}

void TApplication::Terminate() {
    terminated_ = true;
    // Without a running loop there is nothing to end yet; Run will not start one. (Telling
    // Qt to quit then would make every later dialog return at once.)
    if (running_) QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::DestroyForms() {
    while (!forms_.empty()) delete forms_.back();
    mainForm_ = nullptr;
}

// Handle may make the main form's widget native.
uintptr_t TApplication::Handle() const { return mainForm_ ? mainForm_->Handle() : 0; }

std::string TApplication::Title() const {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::string("Tavrel") : FromQString(name);
}

void TApplication::HandleException(const std::exception& error) { ShowErrorBox(error.what()); }

void TApplication::HandleException(const std::exception_ptr& error) {
    try {
        // The exception is rethrown only to read its message; one not derived from std::exception
        // shows "Unknown error".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox("Unknown error");
    }
}

} // namespace ui
