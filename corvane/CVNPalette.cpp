/*
 * Wraps one palette window of the service and turns its drag and drop notifications into events
 * about host controls. The constructor passes this object as user data to both static hooks, so
 * the object has to outlive the palette; Release undoes the creation. Each hook runs the member
 * handler through ui::Dispatch. The handlers ask the raw events first and only then map the screen
 * point to a host control. UpdateBounds does nothing until ShowIn has recorded a parent.
 */
#include "corvane/CVNPalette.h"

#include "corvane/CorvaneLibrary.h"
#include "ui/Forms.h"

#include <algorithm>

TCVNPalette::TCVNPalette(const std::string& libraryFolder) : libraryFolder_(libraryFolder) {
    try {
        if (CorvaneLibraryCreatePaletteForm)
            handle_ = CorvaneLibraryCreatePaletteForm(libraryFolder_.c_str());
        if (CorvaneLibraryRegistProcDragNotify)
            CorvaneLibraryRegistProcDragNotify(handle_, this, &DragNotifyProc);
        if (CorvaneLibraryRegistProcDropNotify)
            CorvaneLibraryRegistProcDropNotify(handle_, this, &DropNotifyProc);
    } catch (...) {
        Release();
        throw;
    }
}

TCVNPalette::~TCVNPalette() { Release(); }

void TCVNPalette::Release() {
    if (handle_ == 0) return;
    const uint32_t handle = handle_;
    // Cleared first, so any later Release returns at once.
    handle_ = 0;
    if (CorvaneLibraryReleasePaletteForm) CorvaneLibraryReleasePaletteForm(handle);
}

void TCVNPalette::ShowIn(ui::TWinControl* parent) {
    if (parent == parentControl_) return;
    // Recorded even when the show entry is missing, so UpdateBounds still has a parent.
    parentControl_ = parent;
    if (!CorvaneLibraryShowPaletteForm) return;
    CorvaneLibraryShowPaletteForm(handle_, parent ? parent->Handle() : 0);
    UpdateBounds();
}

void TCVNPalette::UpdateBounds() {
    if (!parentControl_ || !CorvaneLibrarySetBoundsRect) return;
    const ui::TRect r = BoundsControl ? BoundsControl->BoundsRect() : parentControl_->ClientRect();
    // The rectangle becomes left, top, width and height; (10, 20, 110, 70) gives 10, 20, 100, 50.
    CorvaneLibrarySetBoundsRect(handle_, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

int TCVNPalette::AddDropTarget(ui::TControl* control) {
    dropTargets_.push_back(control);
    // Nothing here removes targets, so a returned index stays valid.
    return static_cast<int>(dropTargets_.size()) - 1;
}

void TCVNPalette::SetProperty(const std::string& name, const std::string& value) {
    if (CorvaneLibrarySetProperty) CorvaneLibrarySetProperty(handle_, name.c_str(), value.c_str());
}

void TCVNPalette::SetVisibleTab(const std::string& value) { SetProperty("VisibleTab", value); }

void TCVNPalette::DragNotifyProc(void* user, int32_t x, int32_t y, uint32_t kind,
                                 uint8_t* accept) {
    uint8_t answer = 0;
    // Cleared before the user check, so a null user also refuses the drag.
    if (accept) *accept = 0;
    if (!user) return;
    // A handler that raises leaves the drag refused.
    ui::Dispatch([&] {
        // Only the low byte of kind is kept; 0x101 arrives as 1.
        static_cast<TCVNPalette*>(user)->DragNotify(x, y, static_cast<uint8_t>(kind), answer);
    });
    if (accept) *accept = answer;
}

void TCVNPalette::DropNotifyProc(void* user, int32_t x, int32_t y, const char* fileName) {
    if (!user) return;
    // A null name becomes empty. It is copied before Dispatch because the lambda captures by
    // reference.
    const std::string name = fileName ? fileName : "";
    ui::Dispatch([&] { static_cast<TCVNPalette*>(user)->DropNotify(x, y, name); });
}

void TCVNPalette::DragNotify(int32_t x, int32_t y, uint8_t kind, uint8_t& accept) {
    accept = 0;
    if (OnDragNotify) {
        bool accepted = false;
        OnDragNotify(x, y, kind, accepted);
        accept = accepted ? 1 : 0;
    }
    // An acceptance from OnDragNotify is final; only a refusal goes on to the drop targets.
    if (accept != 0) return;

    ui::TWinControl* control = ui::FindControl(ui::TPoint{x, y});
    if (!control) return;
    if (std::find(dropTargets_.begin(), dropTargets_.end(), control) == dropTargets_.end()) return;
    if (OnDragOver) {
        bool accepted = false;
        OnDragOver(control, kind, accepted);
        accept = accepted ? 1 : 0;
    } else {
        accept = 1;
    }
}

void TCVNPalette::DropNotify(int32_t x, int32_t y, const std::string& fileName) {
    bool handled = false;
    if (OnDropNotify) OnDropNotify(x, y, fileName, handled);
    // OnDrop runs only when OnDropNotify did not mark the drop handled.
    if (!OnDrop || handled) return;
    ui::TWinControl* control = ui::FindControl(ui::TPoint{x, y});
    if (!control) return;
    OnDrop(control, fileName);
}
