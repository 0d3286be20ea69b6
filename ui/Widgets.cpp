/*
 * Builds the window layer's panel, splitter, label, shape, image, button, edit and track bar on Qt
 * widgets. Most controls create a private widget subclass that finds its control again through
 * OwnerOf and reads the control's fields while painting or handling input; the setters store a
 * field and then call Invalidate, Realign or the matching Qt setter. Actions by the user reach the
 * controls' handlers through Dispatch, while Click and SetPosition call them directly. The edit
 * converts between UTF-8 byte offsets and QString indices, and the slider counts the notifications
 * each user event causes and hands them on after Qt has moved it.
 */
#include "ui/Widgets.h"

#include "ui/Forms.h"
#include "ui/Internal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <utility>

namespace ui {

// ---- TPanel ----

class PanelWidget : public Hosted<QWidget> {
protected:
    // Draws the outer bevel, then the inner one inside it, then the caption centred in the area
    // the bevels leave.
    void paintEvent(QPaintEvent*) override {
        auto* panel = OwnerOf<TPanel>(this);
        if (!panel) return;
        QPainter painter(this);
        QRect rect(0, 0, width(), height());
        // Each pass draws a one-pixel frame and shrinks rect by one pixel on every side, so
        // BevelWidth passes give a band that wide; raised cuts are light at the top left, any
        // other cut swaps the colors.
        auto bevel = [&](TBevelCut cut) {
            if (cut == bvNone) return;
            const QColor light = ToQColor(clBtnHighlight);
            const QColor dark = ToQColor(clBtnShadow);
            const QColor& topLeft = cut == bvRaised ? light : dark;
            const QColor& bottomRight = cut == bvRaised ? dark : light;
            // The loop stops early once the rectangle has no area left, so small panels do not
            // draw inverted frames.
            for (int i = 0; i < panel->BevelWidth() && rect.width() > 0 && rect.height() > 0;
                 ++i) {
                painter.setPen(topLeft);
                painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
                painter.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
                painter.setPen(bottomRight);
                painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
                painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
                rect.adjust(1, 1, -1, -1);
            }
        };
        // rect is shared by both calls, so the inner bevel starts where the outer one ended.
        bevel(panel->BevelOuter());
        bevel(panel->BevelInner());
        if (!panel->Caption().empty()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.setFont(font());
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                             ToQString(panel->Caption()));
        }
    }
};

TPanel::TPanel(TWinControl* parent) : TWinControl(new PanelWidget, parent) {
    // Panels never take keyboard focus.
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
    bevelOuter_ = bevel;
    // A bevel change moves the border AlignRect leaves, so aligned children are laid out again
    // before the repaint.
    Realign();
    Invalidate();
}

void TPanel::SetBevelInner(TBevelCut bevel) {
    bevelInner_ = bevel;
    Realign();
    Invalidate();
}

void TPanel::SetBevelWidth(int width) {
    // Widths below 1 are raised to 1.
    bevelWidth_ = std::max(width, 1);
    Realign();
    Invalidate();
}

TRect TPanel::AlignRect() const {
    TRect rect = ClientRect();
    // Each drawn bevel takes BevelWidth pixels from every side; e.g. a 100 x 50 client area with
    // both bevels of width 2 gives Left and Top 4, Right 96 and Bottom 46.
    const int border = (bevelOuter_ != bvNone ? bevelWidth_ : 0) +
                       (bevelInner_ != bvNone ? bevelWidth_ : 0);
    rect.Left += border;
    rect.Top += border;
    // Right and Bottom never pass Left and Top, so a tiny panel gives an empty rectangle instead
    // of a negative one.
    rect.Right = std::max(rect.Left, rect.Right - border);
    rect.Bottom = std::max(rect.Top, rect.Bottom - border);
    return rect;
}

void TPanel::DoResize() {
    if (OnResize) Dispatch([this] { OnResize(this); });
}

// ---- TSplitter ----

class SplitterWidget : public QWidget {
protected:
    // Only the left button drags; screen coordinates are used because the splitter itself moves
    // while it is dragged.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        if (auto* splitter = OwnerOf<TSplitter>(this))
            splitter->BeginDrag(int(event->globalPosition().y()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        if (auto* splitter = OwnerOf<TSplitter>(this))
            splitter->DragTo(int(event->globalPosition().y()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* splitter = OwnerOf<TSplitter>(this);
        // A release with no drag in progress does nothing; otherwise the final position is
        // applied, the drag ends and OnMoved runs once.
        if (!splitter || !splitter->resized_) return;
        splitter->DragTo(int(event->globalPosition().y()));
        splitter->resized_ = nullptr;
        if (splitter->OnMoved) Dispatch([splitter] { splitter->OnMoved(splitter); });
    }
};

TSplitter::TSplitter(TWinControl* parent) : TGraphicControl(new SplitterWidget, parent) {
    Widget()->setCursor(Qt::SplitVCursor);
    // A new splitter is 3 pixels high and aligned to the top.
    SetBounds(0, 0, 100, 3);
    SetAlign(alTop);
}

TControl* TSplitter::ResizedControl() const {
    if (!Parent()) return nullptr;
    // The resized control is the first visible, top-aligned sibling in Controls() order whose
    // bottom edge touches the splitter's top; with none, no drag starts.
    for (TControl* control : Parent()->Controls())
        if (control != this && control->Align() == alTop && control->Visible() &&
            control->Top() + control->Height() == Top())
            return control;
    return nullptr;
}

void TSplitter::BeginDrag(int screenY) {
    resized_ = ResizedControl();
    if (!resized_) return;
    downY_ = screenY;
    startSize_ = resized_->Height();
    // Leave at least MinSize to what fills the rest of the parent.
    int others = 0;
    // others counts every other visible top-aligned control, the splitter included when visible.
    for (TControl* control : Parent()->Controls())
        if (control != resized_ && control->Align() == alTop && control->Visible())
            others += control->Height();
    // e.g. an align height of 300, the splitter at 3, a header at 20 and MinSize 30 give a maximum
    // of 247; the result never drops below 0.
    maxSize_ = std::max(0, Parent()->AlignRect().Height() - others - minSize_);
}

void TSplitter::DragTo(int screenY) {
    if (!resized_) return;
    // The height is the start height plus the mouse travel, capped at maxSize_; below minSize_ it
    // snaps to 0, so start 100, travel -80 and MinSize 30 give 20 and then 0.
    int size = std::min(startSize_ + screenY - downY_, maxSize_);
    if (size < minSize_) size = 0;
    // SetHeight runs only on a real change.
    if (size != resized_->Height()) resized_->SetHeight(size);
}

// ---- TLabel ----

class LabelWidget : public QLabel {
public:
    // Lets the font-change handler reach the label; it acts only while ControlOf still reports
    // this same control.
    TLabel* owner = nullptr; // set once the label is made

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange && owner && ControlOf(this) == owner)
            owner->AdjustSize();
    }
};

TLabel::TLabel(TWinControl* parent) : TGraphicControl(new LabelWidget, parent) {
    static_cast<LabelWidget*>(Widget())->owner = this;
    auto* label = static_cast<QLabel*>(Widget());
    // Plain text keeps a caption from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMargin(0);
    label->setIndent(0);
    AdjustSize();
}

void TLabel::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    static_cast<QLabel*>(Widget())->setText(ToQString(caption_));
    AdjustSize();
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustSize();
}

void TLabel::ApplyFont() {
    // The base applies the font first, so AdjustSize measures with the new one.
    TGraphicControl::ApplyFont();
    AdjustSize();
}

void TLabel::AdjustSize() {
    if (!autoSize_) return;
    const QFontMetrics metrics(Widget()->font());
    // Measured over all lines of the caption; the height is at least one line, so an empty caption
    // still gets a line's height.
    const QSize size = metrics.size(0, ToQString(caption_));
    const int width = size.width();
    const int height = std::max(size.height(), metrics.height());
    // SetBounds runs only when the size differs and keeps the top-left corner.
    if (width != Width() || height != Height()) SetBounds(Left(), Top(), width, height);
}

// ---- TShape ----

class ShapeWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        auto* shape = OwnerOf<TShape>(this);
        if (!shape) return;
        QPainter painter(this);
        const TPen& pen = shape->Pen();
        const TBrush& brush = shape->Brush();
        // A clear pen draws no outline; any other pen is at least 1 pixel wide.
        const int penWidth = pen.Style == psClear ? 0 : std::max(pen.Width, 1);
        if (penWidth > 0) {
            QPen qpen(ToQColor(pen.Color), penWidth);
            qpen.setStyle(pen.Style == psDash  ? Qt::DashLine
                          : pen.Style == psDot ? Qt::DotLine
                                               : Qt::SolidLine);
            // Miter joins keep the corners square.
            qpen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(qpen);
        } else {
            painter.setPen(Qt::NoPen);
        }
        // A clear brush leaves the interior unfilled.
        painter.setBrush(brush.Style == bsSolid ? QBrush(ToQColor(brush.Color)) : QBrush());
        const qreal half = penWidth / 2.0;
        // Qt strokes centred on the path, so the rectangle is inset by half the pen width to keep
        // the outline inside; a 4-pixel pen on a 50 x 30 shape draws QRectF(2, 2, 46, 26).
        painter.drawRect(QRectF(half, half, width() - penWidth, height() - penWidth));
    }
};

TShape::TShape(TWinControl* parent) : TGraphicControl(new ShapeWidget, parent) {}

void TShape::SetBrush(const TBrush& brush) {
    brush_ = brush;
    Invalidate();
}

void TShape::SetBrushColor(TColor color) {
    brush_.Color = color;
    Invalidate();
}

void TShape::SetPen(const TPen& pen) {
    pen_ = pen;
    Invalidate();
}

void TShape::SetPenColor(TColor color) {
    pen_.Color = color;
    Invalidate();
}

// ---- TImage ----

class ImageWidget : public QWidget {
public:
    // The picture as an opaque image, converted once in SetPicture rather than on every paint.
    QImage shown;

protected:
    void paintEvent(QPaintEvent*) override {
        auto* image = OwnerOf<TImage>(this);
        if (!image || shown.isNull()) return;
        QPainter painter(this);
        // Stretch scales to the whole widget; otherwise the image keeps its own size from the
        // top-left corner and is cut off at the widget's edges.
        if (image->Stretch())
            painter.drawImage(rect(), shown);
        else
            painter.drawImage(QPoint(0, 0), shown);
    }
};

TImage::TImage(TWinControl* parent) : TGraphicControl(new ImageWidget, parent) {}

void TImage::SetPicture(const TBitmap& bitmap) {
    picture_ = bitmap;
    // The control keeps its own copy, so later changes to the caller's bitmap do not show until
    // SetPicture is called again.
    static_cast<ImageWidget*>(Widget())->shown = picture_.ToImage();
    Invalidate();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    Invalidate();
}

// ---- TButton ----

TButton::TButton(TWinControl* parent) : TWinControl(new Hosted<QPushButton>, parent) {
    Widget()->setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
    // Clicks by the user go through Dispatch.
    QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, [this] {
        if (OnClick) Dispatch([this] { OnClick(this); });
    });
}

void TButton::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    static_cast<QPushButton*>(Widget())->setText(ToQString(caption_));
}

// Calls the handler directly, without Dispatch and without pressing the Qt button.
void TButton::Click() {
    if (OnClick) OnClick(this);
}

// ---- TEdit ----

namespace {

// Byte offset in the UTF-8 form of text <-> index in the QString.
int ByteOffset(const QString& text, int index) {
    // Counts the UTF-8 bytes before index, with index clamped to the text; e.g. "aé" at index 2
    // gives 3.
    return int(text.left(std::clamp(index, 0, int(text.size()))).toUtf8().size());
}

// Adds each character's UTF-8 length and returns the first index at or past byteOffset; an offset
// inside a multibyte character moves to the next character, and offsets past the end give the text
// length.
int CharIndex(const QString& text, int byteOffset) {
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (bytes >= byteOffset) return i;
        const char16_t unit = text.at(i).unicode();
        // A surrogate pair is 4 UTF-8 bytes and is stepped over as both of its units.
        if (QChar::isHighSurrogate(unit)) {
            bytes += 4;
            ++i;
        } else {
            bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return int(text.size());
}

Qt::Key KeyFor(char key) {
    switch (key) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    default:
        // Letters map to the uppercase key codes, which Qt uses for letter keys; other characters
        // map to their byte value.
        if (key >= 'a' && key <= 'z') return Qt::Key(key - 'a' + 'A');
        return Qt::Key(static_cast<unsigned char>(key));
    }
}

} // namespace

class EditWidget : public Hosted<QLineEdit> {
public:
    bool flat = false;

    // An edit without the focus keeps its selection but does not show it.
    void ShowSelection(bool shown) {
        // Hidden, the highlight takes the base and text colors so selected text looks unselected;
        // shown, the application's defaults return, for both active and inactive groups.
        QPalette p = palette();
        const QPalette defaults = QApplication::palette(this);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Highlight,
                       shown ? defaults.color(group, QPalette::Highlight) : p.color(group, QPalette::Base));
            p.setColor(group, QPalette::HighlightedText,
                       shown ? defaults.color(group, QPalette::HighlightedText)
                             : p.color(group, QPalette::Text));
        }
        setPalette(p);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        auto* edit = OwnerOf<TEdit>(this);
        const QString text = event->text();
        // Single-byte characters go through the handler; others pass unchanged.
        if (!edit || !edit->OnKeyPress || text.size() != 1 || text.at(0).unicode() >= 0x80) {
            Hosted<QLineEdit>::keyPressEvent(event);
            return;
        }
        const char original = char(text.at(0).unicode());
        char key = original;
        // The handler may change the key; setting it to 0, or Dispatch returning false, swallows
        // the keystroke.
        if (!Dispatch([edit, &key] { edit->OnKeyPress(edit, key); }) || key == 0) {
            event->accept();
            return;
        }
        // An unchanged key goes to QLineEdit with the original event and its native key code.
        if (key == original) {
            Hosted<QLineEdit>::keyPressEvent(event);
            return;
        }
        // A changed key becomes a new event carrying that character, so a handler turning 'a' into
        // 'A' inserts 'A'.
        QKeyEvent replaced(QEvent::KeyPress, KeyFor(key), event->modifiers(),
                           QString(QChar(char16_t(static_cast<unsigned char>(key)))));
        Hosted<QLineEdit>::keyPressEvent(&replaced);
    }

    void focusInEvent(QFocusEvent* event) override {
        ShowSelection(true);
        Hosted<QLineEdit>::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override {
        ShowSelection(false);
        Hosted<QLineEdit>::focusOutEvent(event);
        // Focus lost to another window or to a popup does not count as leaving the edit.
        if (event->reason() == Qt::ActiveWindowFocusReason ||
            event->reason() == Qt::PopupFocusReason)
            return;
        FocusMoved(QApplication::focusWidget());
    }

private:
    // The edit is left when the focus reaches another control of its window. Widgets of the
    // window that are no control (those a service shows inside a panel) do not count: the
    // edit stays the window's active control while the focus is among them, and is left
    // when the focus goes on from there to a control, not when it comes back to the edit.
    void FocusMoved(QWidget* next) {
        // Focus going nowhere or into another window ends nothing and leaves any wait in place.
        if (!next || next->window() != window()) return;
        if (next == this) {
            StopWaiting();
            return;
        }
        if (!dynamic_cast<TWinControl*>(ControlOf(next))) {
            // Listens to focusChanged at most once; the next focus move then decides whether the
            // edit was left.
            if (!waiting_)
                waiting_ = connect(qApp, &QApplication::focusChanged, this,
                                   [this](QWidget*, QWidget* now) { FocusMoved(now); });
            return;
        }
        // Reaching another control ends the wait and runs OnExit once.
        StopWaiting();
        auto* edit = OwnerOf<TEdit>(this);
        if (edit && edit->OnExit) Dispatch([edit] { edit->OnExit(edit); });
    }
    void StopWaiting() {
        if (waiting_) disconnect(waiting_);
        waiting_ = {};
    }
    QMetaObject::Connection waiting_;

public:

    // A flat edit, set by SetCtl3D(false), gets a one-pixel frame in the window-text color over
    // QLineEdit's own painting.
    void paintEvent(QPaintEvent* event) override {
        Hosted<QLineEdit>::paintEvent(event);
        if (!flat) return;
        QPainter painter(this);
        painter.setPen(ToQColor(clWindowText));
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
};

TEdit::TEdit(TWinControl* parent) : TWinControl(new EditWidget, parent) {
    Widget()->setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
    SetColor(clWindow);
}

static QLineEdit* LineEdit(const TEdit* edit) { return static_cast<QLineEdit*>(edit->Widget()); }

std::string TEdit::Text() const { return FromQString(LineEdit(this)->text()); }

void TEdit::SetText(const std::string& text) { LineEdit(this)->setText(ToQString(text)); }

int TEdit::SelStart() const {
    const QLineEdit* line = LineEdit(this);
    const int index = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    return ByteOffset(line->text(), index);
}

void TEdit::SetSelStart(int start) {
    QLineEdit* line = LineEdit(this);
    line->deselect();
    line->setCursorPosition(CharIndex(line->text(), std::max(start, 0)));
}

int TEdit::SelLength() const {
    const QLineEdit* line = LineEdit(this);
    return int(line->selectedText().toUtf8().size());
}

void TEdit::SetSelLength(int length) {
    QLineEdit* line = LineEdit(this);
    const QString text = line->text();
    const int startBytes = SelStart();
    const int start = CharIndex(text, startBytes);
    const int end = CharIndex(text, startBytes + std::max(length, 0));
    line->setSelection(start, end - start);
}

void TEdit::SelectAll() { LineEdit(this)->selectAll(); }

void TEdit::SetCtl3D(bool ctl3D) {
    ctl3D_ = ctl3D;
    auto* line = static_cast<EditWidget*>(Widget());
    line->flat = !ctl3D;
    line->setFrame(ctl3D);
    // Without Qt's frame, 2-pixel side margins keep the text off the drawn outline.
    line->setTextMargins(ctl3D ? 0 : 2, 0, ctl3D ? 0 : 2, 0);
    line->update();
}

void TEdit::ApplyColor() {
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::Base, ToQColor(Color()));
    Widget()->setPalette(palette);
    // A hidden selection uses the base color, so the selection colors are set again after the base
    // changes.
    static_cast<EditWidget*>(Widget())->ShowSelection(Widget()->hasFocus());
    Widget()->update();
}

void TEdit::ApplyFont() { TWinControl::ApplyFont(); }

// ---- TTrackBar ----

class SliderWidget : public Hosted<QSlider> {
public:
    SliderWidget() : Hosted<QSlider>(Qt::Horizontal) {
        // Each triggered action and each release of the handle counts one pending notification.
        connect(this, &QAbstractSlider::actionTriggered, [this](int) { ++pending_; });
        connect(this, &QAbstractSlider::sliderReleased, [this] { ++pending_; });
    }

protected:
    // Every user action arrives as an event; the notifications it caused are handed on
    // once the slider has taken its new position.
    bool event(QEvent* event) override {
        // pending_ is saved and zeroed around the base handler, so only notifications caused by
        // this event are counted, and a nested event cannot take the outer one's count.
        const int saved = std::exchange(pending_, 0);
        const bool result = Hosted<QSlider>::event(event);
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            // A non-repeating release of a move key adds one more while the slider is enabled.
            if (!key->isAutoRepeat() && IsMoveKey(key->key()) && isEnabled()) ++pending_;
        }
        // The outer count is restored and this event's count goes to UserMoved after Qt has moved
        // the slider.
        const int notifications = std::exchange(pending_, saved);
        if (notifications > 0)
            if (auto* bar = OwnerOf<TTrackBar>(this)) bar->UserMoved(notifications);
        return result;
    }

private:
    static bool IsMoveKey(int key) {
        switch (key) {
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
        case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
            return true;
        default:
            return false;
        }
    }
    int pending_ = 0;
};

static QSlider* Slider(const TTrackBar* bar) { return static_cast<QSlider*>(bar->Widget()); }

TTrackBar::TTrackBar(TWinControl* parent) : TWinControl(new SliderWidget, parent) {
    QSlider* slider = Slider(this);
    slider->setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
    // Defaults: range 0..10, position 0, step 1, page 2, and a tick at every value below the
    // groove.
    slider->setRange(0, 10);
    slider->setValue(0);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
    // Tracking makes the value change while the handle is dragged, not only on release.
    slider->setTracking(true);
}

int TTrackBar::Min() const { return Slider(this)->minimum(); }
int TTrackBar::Max() const { return Slider(this)->maximum(); }
void TTrackBar::SetMin(int min) { Slider(this)->setMinimum(min); }
void TTrackBar::SetMax(int max) { Slider(this)->setMaximum(max); }
int TTrackBar::Position() const { return Slider(this)->value(); }

void TTrackBar::SetPosition(int position) {
    QSlider* slider = Slider(this);
    // Clamped into the range, with the upper bound held at the minimum or above so clamp gets
    // ordered bounds; in 0..10, 15 becomes 10.
    position = std::clamp(position, slider->minimum(), std::max(slider->minimum(), slider->maximum()));
    // An unchanged position fires nothing; a changed one calls OnChange directly, without
    // Dispatch.
    if (position == slider->value()) return;
    slider->setValue(position);
    if (OnChange) OnChange(this);
}

void TTrackBar::SetFrequency(int frequency) {
    frequency_ = frequency;
    Slider(this)->setTickInterval(frequency);
}

void TTrackBar::SetTickStyle(TTickStyle style) {
    tickStyle_ = style;
    Slider(this)->setTickPosition(style == tsNone ? QSlider::NoTicks : QSlider::TicksBelow);
}

int TTrackBar::LineSize() const { return Slider(this)->singleStep(); }
void TTrackBar::SetLineSize(int size) { Slider(this)->setSingleStep(size); }
int TTrackBar::PageSize() const { return Slider(this)->pageStep(); }
void TTrackBar::SetPageSize(int size) { Slider(this)->setPageStep(size); }

void TTrackBar::UserMoved(int notifications) {
    // One OnChange per counted notification, each through Dispatch; pressing Right and releasing
    // it gives two calls.
    for (int i = 0; i < notifications; ++i)
        if (OnChange) Dispatch([this] { OnChange(this); });
}

} // namespace ui
