#pragma once
// The base of every control: the sender type, the event types, registration and layout.
#include "ui/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

// The base of every object that sends events.
class TObject {
public:
    virtual ~TObject() = default;
};

enum TCloseAction { caNone, caHide, caFree };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// How a control is placed in its parent. Top-aligned controls stack from the top of the
// parent's client area in the order of their Top (ties keep the order of the last layout),
// full width; the client-aligned control then fills what is left.
enum TAlign { alNone, alTop, alClient };

class TWinControl;

// A control over one Qt widget. Every control registers itself, so that the control that
// owns a widget can be found (see FindControl). A control is owned by its parent: destroying
// the parent destroys it; a control without a parent is owned by whoever made it.
class TControl : public TObject {
public:
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    ~TControl() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    TWinControl* Parent() const { return parent_; }
    // Moves the control into another parent (which then owns it); nullptr detaches it.
    void SetParent(TWinControl* parent);

    // Position within the parent (for a form: on the screen) and size, in pixels.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    virtual void SetBounds(int left, int top, int width, int height);
    // (Left, Top, Left + Width, Top + Height).
    TRect BoundsRect() const;
    // (0, 0, client width, client height).
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const;
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // The control's font: its own once SetFont was called, otherwise its parent's.
    TFont Font() const;
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }

    // The native window id of the control's widget, made on demand (0 if it cannot be).
    uintptr_t Handle() const;
    // Asks the widget to repaint.
    void Invalidate();

    // The Qt widget behind the control (for the window layer and its tests).
    QWidget* Widget() const { return widget_; }

protected:
    // Takes ownership of widget; registers the control. parent may be nullptr.
    TControl(QWidget* widget, TWinControl* parent);
    // Paints Color where the control shows it (by default its background, once set).
    virtual void ApplyColor();
    bool ColorSet() const { return colorSet_; }
    virtual void ApplyFont();
    // Called whenever the size may have changed; runs OnResize-like work in subclasses.
    virtual void SizeChanged() {}

private:
    friend class TWinControl;
    friend class ControlAccess;
    void CheckSize();

    QWidget* widget_;
    TWinControl* parent_ = nullptr;
    std::string name_;
    int tag_ = 0;
    TAlign align_ = alNone;
    bool enabled_ = true;
    TColor color_ = clBtnFace;
    bool colorSet_ = false;
    TFont font_;
    bool parentFont_ = true;
    int lastWidth_ = -1;
    int lastHeight_ = -1;
};

// A control that is a window of its own: it can hold controls, take the focus and have a
// place in the tab order of its parent.
class TWinControl : public TControl {
public:
    ~TWinControl() override;

    // The controls inside, in creation order.
    const std::vector<TControl*>& Controls() const { return controls_; }

    // Position in the parent's tab order (0 = first). Setting it moves the control there.
    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool tabStop);

    bool Focused() const;
    bool CanFocus() const;
    void SetFocus();

    // Lays the aligned controls out again; first (when given) wins a tie of positions.
    void Realign(TControl* first = nullptr);
    // The rectangle that aligned controls fill (the client rectangle less borders).
    virtual TRect AlignRect() const { return ClientRect(); }

protected:
    TWinControl(QWidget* widget, TWinControl* parent);
    // Links the focusable controls of the whole window in tab order.
    void UpdateTabChain();
    void SizeChanged() override;
    virtual void DoResize() {}

private:
    friend class TControl;
    void AddControl(TControl* control);
    void RemoveControl(TControl* control);
    void ControlMoved(TControl* control);

    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tabList_;
    std::vector<TControl*> alignOrder_;
    bool tabStop_ = false;
    bool aligning_ = false;
};

// A control that draws itself and has no window of its own; FindControl passes over it to
// the window control that holds it.
class TGraphicControl : public TControl {
protected:
    TGraphicControl(QWidget* widget, TWinControl* parent);
};

// The program's window control at a screen point: the innermost widget there, then up its
// parent chain to the first widget that belongs to a registered window control. nullptr
// when no window of the program lies at the point or none of the chain is registered.
TWinControl* FindControl(TPoint screenPoint);
// The registered control whose widget is widget, or nullptr.
TControl* ControlOf(const QWidget* widget);

} // namespace ui
