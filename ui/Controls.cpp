/*
 * Wraps Qt widgets in controls that form a parent/child tree, keeping a static registry from each
 * widget to its control so that ControlOf and FindControl can map a Qt widget back to its control.
 * Each window control keeps three lists: controls_ (the children it owns, in creation order),
 * tabList_ (its window children in tab order) and alignOrder_ (its top-aligned children in the
 * order of the last layout). Geometry changes go through SetBounds, which runs CheckSize and, for
 * an aligned control, asks the parent to Realign. A size change of a window control reaches
 * SizeChanged, which lays out its own children before DoResize runs. Any change to a tab list
 * rebuilds the focus chain of the whole top-level window.
 */
#include "ui/Controls.h"

#include "ui/Internal.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <unordered_map>

namespace ui {

namespace {

// A function-local static, so the map is built on first use.
std::unordered_map<const QWidget*, TControl*>& Registry() {
    static std::unordered_map<const QWidget*, TControl*> registry;
    return registry;
}

} // namespace

// Gives nullptr for widgets no control owns, such as Qt's internal child widgets, and for a
// control whose destructor has already erased its entry.
TControl* ControlOf(const QWidget* widget) {
    auto& registry = Registry();
    auto found = registry.find(widget);
    return found == registry.end() ? nullptr : found->second;
}

// Graphic controls and unregistered internal widgets fail the cast to TWinControl, so the walk
// passes over them to the nearest window control that holds them.
TWinControl* FindControl(TPoint screenPoint) {
    for (QWidget* widget = QApplication::widgetAt(QPoint(screenPoint.X, screenPoint.Y)); widget;
         widget = widget->parentWidget()) {
        if (auto* control = dynamic_cast<TWinControl*>(ControlOf(widget))) return control;
    }
    return nullptr;
}

// ---- TControl ----

TControl::TControl(QWidget* widget, TWinControl* parent) : widget_(widget) {
    // Registration comes first, so even a control without a parent can be found from its widget.
    Registry()[widget_] = this;
    if (parent) {
        parent_ = parent;
        widget_->setParent(parent->Widget());
        parent->AddControl(this);
        // QWidget::setParent leaves the widget hidden, so a child is shown explicitly.
        widget_->setVisible(true);
    }
}

// The entry is erased before the widget is deleted, so ControlOf cannot hand out this control
// while the widget is being torn down.
TControl::~TControl() {
    Registry().erase(widget_);
    if (parent_) parent_->RemoveControl(this);
    delete widget_;
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // Read before reparenting, because QWidget::setParent hides the widget; the value is restored
    // when the control is added to the new parent.
    const bool visible = Visible();
    auto* self = dynamic_cast<TWinControl*>(this);
    if (parent_) {
        parent_->RemoveControl(this);
        if (self) std::erase(parent_->tabList_, self);
        // The old parent lays out its remaining aligned controls and relinks its tab chain without
        // this one.
        parent_->Realign();
        parent_->UpdateTabChain();
    }
    parent_ = parent;
    // A nullptr parent makes the widget a top-level window.
    widget_->setParent(parent ? parent->Widget() : nullptr);
    if (parent) {
        parent->AddControl(this);
        if (self) parent->tabList_.push_back(self);
        widget_->setVisible(visible);
        // ControlMoved realigns the new parent with this control first, so it wins a tie of
        // positions.
        parent->ControlMoved(this);
        parent->UpdateTabChain();
    }
    // Only a control with its own font sets it again; one that inherits keeps what Qt passes down
    // from the new parent widget.
    ApplyFont();
}

int TControl::Left() const {
    // For a top-level window the frame geometry includes the window decorations, so a form reports
    // its outer position and size; a child reports its place inside its parent and its widget
    // size.
    return widget_->isWindow() ? widget_->frameGeometry().x() : widget_->x();
}
int TControl::Top() const {
    return widget_->isWindow() ? widget_->frameGeometry().y() : widget_->y();
}
int TControl::Width() const {
    return widget_->isWindow() ? widget_->frameGeometry().width() : widget_->width();
}
int TControl::Height() const {
    return widget_->isWindow() ? widget_->frameGeometry().height() : widget_->height();
}

// Each single-value setter goes through SetBounds, so clamping, the size check and realignment
// happen in one place.
void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

void TControl::SetBounds(int left, int top, int width, int height) {
    // Negative sizes are clamped to zero: SetWidth(-5) gives a width of 0.
    widget_->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    CheckSize();
    // Only aligned controls make the parent lay out again. Realign also calls SetBounds on its
    // children, and its aligning_ guard stops the nested call.
    if (parent_ && align_ != alNone) parent_->ControlMoved(this);
}

TRect TControl::BoundsRect() const {
    return TRect{Left(), Top(), Left() + Width(), Top() + Height()};
}

// The origin is always (0, 0) and the size excludes any frame, unlike Width and Height of a
// window.
TRect TControl::ClientRect() const { return TRect{0, 0, widget_->width(), widget_->height()}; }

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    align_ = align;
    // This also runs when the control changes to alNone, so its aligned siblings close the gap it
    // leaves.
    if (parent_) parent_->ControlMoved(this);
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    widget_->setEnabled(enabled);
}

// isHidden reflects only the widget's own flag, so a control whose parent is hidden still reports
// true.
bool TControl::Visible() const { return !widget_->isHidden(); }

void TControl::SetVisible(bool visible) {
    if (visible == Visible()) return;
    widget_->setVisible(visible);
    // Realign skips invisible controls, so showing or hiding an aligned control changes where its
    // siblings go.
    if (parent_ && align_ != alNone) parent_->ControlMoved(this);
}

void TControl::SetColor(TColor color) {
    color_ = color;
    colorSet_ = true;
    ApplyColor();
}

void TControl::ApplyColor() {
    // Without a color of its own the widget paints no background and shows what lies behind it.
    if (!colorSet_) {
        widget_->setAutoFillBackground(false);
        return;
    }
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ToQColor(color_));
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
    widget_->update();
}

// The first control up the chain with a font of its own decides. For a button in a panel on a form
// that called SetFont, the button returns the form's font_. The window font is used when the whole
// chain inherits.
TFont TControl::Font() const {
    for (const TControl* control = this; control; control = control->parent_)
        if (!control->parentFont_) return control->font_;
    return WindowFont();
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    parentFont_ = false;
    ApplyFont();
}

void TControl::ApplyFont() {
    // Inheriting controls set nothing here, because Qt passes the parent widget's font and palette
    // down to them.
    if (parentFont_) return;
    widget_->setFont(ToQFont(font_));
    QPalette palette = widget_->palette();
    const QColor text = ToQColor(font_.Color);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    // The font color goes into three palette roles, so labels, edit text and button captions all
    // draw in it.
    palette.setColor(QPalette::ButtonText, text);
    widget_->setPalette(palette);
}

// winId makes the widget native when it is not native yet.
uintptr_t TControl::Handle() const { return static_cast<uintptr_t>(widget_->winId()); }

void TControl::Invalidate() { widget_->update(); }

void TControl::CheckSize() {
    const int width = widget_->width();
    const int height = widget_->height();
    // lastWidth_ and lastHeight_ start at -1, so the first check always calls SizeChanged, even
    // for a 0×0 widget.
    if (width == lastWidth_ && height == lastHeight_) return;
    lastWidth_ = width;
    lastHeight_ = height;
    SizeChanged();
}

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(QWidget* widget, TWinControl* parent) : TControl(widget, parent) {
    // A graphic control never takes the focus, and SetTabStop leaves a NoFocus policy alone.
    widget->setFocusPolicy(Qt::NoFocus);
}

// ---- TWinControl ----

TWinControl::TWinControl(QWidget* widget, TWinControl* parent) : TControl(widget, parent) {
    // The base constructor has already added the control to controls_; a window control also joins
    // the end of its parent's tab order.
    if (parent) {
        parent->tabList_.push_back(this);
        parent->UpdateTabChain();
    }
}

// Children are deleted last-made first while this object is still a TWinControl. Each child's
// destructor calls RemoveControl here, which shrinks controls_, so the loop ends.
TWinControl::~TWinControl() {
    // From here on the widget's events no longer reach this control.
    Registry().erase(Widget());
    while (!controls_.empty()) delete controls_.back();
    // The base destructor then removes this control from the parent's other lists and deletes the
    // widget.
    if (Parent()) std::erase(Parent()->tabList_, this);
}

void TWinControl::AddControl(TControl* control) { controls_.push_back(control); }

void TWinControl::RemoveControl(TControl* control) {
    std::erase(controls_, control);
    std::erase(alignOrder_, control);
    // The lambda compares the TWinControl pointers in tabList_ with a TControl pointer. Erasing
    // the control from alignOrder_ keeps Realign from reaching a deleted control.
    std::erase_if(tabList_, [control](TWinControl* c) { return c == control; });
}

int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    const auto& list = Parent()->tabList_;
    auto found = std::find(list.begin(), list.end(), this);
    // Gives -1 both without a parent and when the control is missing from the parent's list.
    return found == list.end() ? -1 : int(found - list.begin());
}

void TWinControl::SetTabOrder(int order) {
    if (!Parent()) return;
    auto& list = Parent()->tabList_;
    std::erase(list, this);
    // The control is removed first, so the clamp range is [0, number of siblings]. With three
    // siblings, SetTabOrder(10) puts it last and SetTabOrder(-1) puts it first.
    order = std::clamp(order, 0, int(list.size()));
    list.insert(list.begin() + order, this);
    Parent()->UpdateTabChain();
}

void TWinControl::SetTabStop(bool tabStop) {
    tabStop_ = tabStop;
    if (Widget()->focusPolicy() == Qt::NoFocus) return;
    // StrongFocus takes both Tab and click focus. ClickFocus keeps clicks but lacks TabFocus, so
    // UpdateTabChain leaves the widget out.
    Widget()->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TWinControl::Focused() const { return Widget()->hasFocus(); }

bool TWinControl::CanFocus() const {
    // isVisible is true only when every ancestor is shown too, unlike Visible().
    return Widget()->isVisible() && Widget()->isEnabled() &&
           Widget()->focusPolicy() != Qt::NoFocus;
}

void TWinControl::SetFocus() { Widget()->setFocus(Qt::OtherFocusReason); }

// Works from the top-level control, depth first: each child comes before its own children, which
// come before its next sibling. A form with tabList_ [A, B], where A holds [A1], gives A, A1, B. A
// child without TabFocus is left out of the chain, but its children are still visited.
void TWinControl::UpdateTabChain() {
    TWinControl* root = this;
    while (root->Parent()) root = root->Parent();
    std::vector<QWidget*> chain;
    auto collect = [&chain](auto& self, TWinControl* control) -> void {
        for (TWinControl* child : control->tabList_) {
            if (child->Widget()->focusPolicy() & Qt::TabFocus) chain.push_back(child->Widget());
            self(self, child);
        }
    };
    collect(collect, root);
    // QWidget::setTabOrder links each adjacent pair, which makes the whole chain.
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::ControlMoved(TControl* control) { Realign(control); }

void TWinControl::Realign(TControl* first) {
    // Calling SetBounds on a child leads back here through ControlMoved; the guard makes that
    // nested call return at once.
    if (aligning_) return;
    aligning_ = true;
    TRect area = AlignRect();

    // Top-aligned controls, in the order of the last layout, new ones after them; the
    // control that moved goes first so that it wins a tie.
    std::vector<TControl*> tops;
    // The moved control goes in front, so the stable sort keeps it ahead of any control with the
    // same Top.
    if (first && first->Align() == alTop && first->Visible()) tops.push_back(first);
    for (TControl* control : alignOrder_)
        if (control != first && control->Align() == alTop && control->Visible())
            tops.push_back(control);
    for (TControl* control : controls_)
        if (control->Align() == alTop && control->Visible() &&
            std::find(tops.begin(), tops.end(), control) == tops.end())
            tops.push_back(control);
    // Two top-aligned controls of heights 30 and 20, both at Top 0, with the 20-high one moved
    // first, are placed at 0 (height 20) and at 20 (height 30).
    std::stable_sort(tops.begin(), tops.end(),
                     [](TControl* a, TControl* b) { return a->Top() < b->Top(); });
    for (TControl* control : tops) {
        const int height = control->Height();
        // Each control keeps its height but takes the full width of the area.
        control->SetBounds(area.Left, area.Top, area.Width(), height);
        area.Top += height;
    }
    // When the top-aligned controls are taller than the area, the client area gets a height of 0
    // rather than a negative one.
    if (area.Bottom < area.Top) area.Bottom = area.Top;
    // Every client-aligned control gets the same remaining rectangle, so several of them overlap.
    for (TControl* control : controls_)
        if (control->Align() == alClient && control->Visible())
            control->SetBounds(area.Left, area.Top, area.Width(), area.Height());

    // Saved for the next tie-break. Controls that are hidden now drop out of this order.
    alignOrder_ = tops;
    aligning_ = false;
}

void TWinControl::SizeChanged() {
    // The layout comes first, so the resize handler already sees the children in their new places.
    Realign();
    DoResize();
}

} // namespace ui
