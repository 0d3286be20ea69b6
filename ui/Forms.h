#pragma once
// Forms (top-level windows), the application object and the handler dispatcher.
#include "ui/Controls.h"

#include <exception>
#include <memory>

namespace ui {

enum TPosition { poDesigned, poDefaultPosOnly };

// A top-level window. Width/Height are the outer size (frame included, as far as the
// window system tells it); ClientWidth/ClientHeight the area inside. Its font is the window
// font and its color clBtnFace until set otherwise.
class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    void SetClientSize(int width, int height);
    TPosition Position() const { return position_; }
    // poDefaultPosOnly: the window system chooses the place, the size stays as designed.
    void SetPosition(TPosition position) { position_ = position; }

    void SetBounds(int left, int top, int width, int height) override;
    TRect ClientRect() const override;
    // Showing runs Show (and so OnShow).
    void SetVisible(bool visible) override;

    // Shows the window; OnShow runs first (when the window is not yet visible).
    void Show();
    // Asks the window to close: OnClose decides (see below).
    void Close();

    // The control that has the focus within this window, or nullptr.
    TWinControl* ActiveControl() const;

    // Run by TApplication::CreateForm after construction (or call it yourself).
    void DoCreate();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    // The action starts at caHide; caNone keeps the window open, caHide hides it, caFree
    // hides and destroys it later. Closing the main window (with any action but caNone)
    // ends the program.
    TCloseEvent OnClose;
    TNotifyEvent OnResize;

protected:
    void DoResize() override;

private:
    friend class FormWidget;
    bool CloseQuery();

    std::string caption_;
    TPosition position_ = poDefaultPosOnly;
};

// The application object. Make one in main() before any control: it makes the Qt
// application (or uses the one that exists) and sets the global Application. The program
// reads no command line: Qt is handed the program's name alone, so options such as
// -reverse or -style on the command line change nothing.
class TApplication : public TObject {
public:
    TApplication(int argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // Makes a form of type F owned by the application; the first becomes the main form.
    // The reference is set before OnCreate runs (through the dispatcher).
    template <class F>
    F* CreateForm(F*& reference) {
        F* form = new F();
        reference = form;
        AddForm(form);
        form->DoCreate();
        return form;
    }
    // Takes ownership of a form made elsewhere; the first becomes the main form; runs its
    // OnCreate.
    void AdoptForm(TForm* form);

    TForm* MainForm() const { return mainForm_; }
    // Shows the main form (its OnShow runs before the loop starts), then runs the event loop
    // until Terminate.
    void Run();
    // Ends the event loop once the running handler has returned.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Handles waiting events and returns.
    void ProcessMessages();
    // Destroys the forms the application owns, last made first.
    void DestroyForms();

    // The application's window handle: the main form's native window id; 0 without one.
    uintptr_t Handle() const;
    // The application title (the executable's name).
    std::string Title() const;

    // The standard error box: shows the error's message in a modal error box.
    void HandleException(const std::exception& error);
    void HandleException(const std::exception_ptr& error);

private:
    friend class TForm;
    void AddForm(TForm* form);
    void FormDestroyed(TForm* form);

    struct QtApp;
    std::unique_ptr<QtApp> qt_;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    bool terminated_ = false;
    bool running_ = false;
};

// The application object, or nullptr before one is made.
extern TApplication* Application;

// The one dispatcher through which every handler runs: calls handler, and when it raises,
// shows the error's message in the standard error box and returns false. Code called from
// outside the program (a service's hooks) uses it too.
bool Dispatch(const std::function<void()>& handler);

} // namespace ui
