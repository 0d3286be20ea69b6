#pragma once
// One palette window of the material library service, shown inside a control of the host.
// The service's drag and drop notifications become events about the host's own controls.

#include "ui/Controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A material was dropped on Sender (the control at the drop point).
using TCVNDropEvent = std::function<void(ui::TObject* Sender, const std::string& FileName)>;
// May a drag of this kind end on Sender, one of the drop targets? Accept is false on entry.
using TCVNDragOverEvent = std::function<void(ui::TObject* Sender, uint8_t Kind, bool& Accept)>;
// The raw drag notification at screen point (X, Y), asked before anything else.
using TCVNDragNotifyEvent = std::function<void(int32_t X, int32_t Y, uint8_t Kind, bool& Accept)>;
// The raw drop notification at screen point (X, Y), asked before anything else.
using TCVNDropNotifyEvent =
    std::function<void(int32_t X, int32_t Y, const std::string& FileName, bool& Handled)>;

// Every operation calls nothing while the service is not loaded (or lacks the entry).
class TCVNPalette : public ui::TObject {
public:
    // Has the service create a palette for the library folder (or folders, one a line) and
    // registers the two hooks.
    explicit TCVNPalette(const std::string& libraryFolder);
    // Has the service release its palette.
    ~TCVNPalette() override;
    TCVNPalette(const TCVNPalette&) = delete;
    TCVNPalette& operator=(const TCVNPalette&) = delete;

    // Shows the palette inside parent and sizes it; nothing when it is shown there already.
    void ShowIn(ui::TWinControl* parent);
    // Passes the current bounds to the service: those of BoundsControl when set, otherwise
    // the parent's client rectangle. Nothing before ShowIn.
    void UpdateBounds();
    // Appends a control that a drag may end on; its index in DropTargets.
    int AddDropTarget(ui::TControl* control);
    void SetProperty(const std::string& name, const std::string& value);
    // Opens the palette on the tab of that name ("material").
    void SetVisibleTab(const std::string& value);

    ui::TWinControl* ParentControl() const { return parentControl_; }
    uint32_t Handle() const { return handle_; }
    const std::vector<ui::TControl*>& DropTargets() const { return dropTargets_; }
    const std::string& LibraryFolder() const { return libraryFolder_; }

    // The hooks registered with the service; user is the palette. An error raised by an
    // event handler is shown in the standard error box and goes no further.
    static void DragNotifyProc(void* user, int32_t x, int32_t y, uint32_t kind, uint8_t* accept);
    static void DropNotifyProc(void* user, int32_t x, int32_t y, const char* fileName);

    // When set, its bounds rectangle gives the palette's bounds (not owned).
    ui::TControl* BoundsControl = nullptr;
    TCVNDropEvent OnDrop;
    TCVNDragOverEvent OnDragOver;
    TCVNDragNotifyEvent OnDragNotify;
    TCVNDropNotifyEvent OnDropNotify;

private:
    void Release();
    void DragNotify(int32_t x, int32_t y, uint8_t kind, uint8_t& accept);
    void DropNotify(int32_t x, int32_t y, const std::string& fileName);

    ui::TWinControl* parentControl_ = nullptr;
    uint32_t handle_ = 0;
    std::vector<ui::TControl*> dropTargets_;
    std::string libraryFolder_;
};
