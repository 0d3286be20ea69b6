#pragma once
// The controls the main window is made of.
#include "ui/Controls.h"

namespace ui {

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A container with a centred caption and bevelled edges (by default a raised outer bevel,
// no inner bevel, each 1 pixel wide). Aligned controls fill the area inside the bevels.
class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* parent);

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut bevel);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int width);

    TRect AlignRect() const override;

    // Runs (through the dispatcher) whenever the panel's size changes.
    TNotifyEvent OnResize;

protected:
    void DoResize() override;

private:
    friend class PanelWidget;
    std::string caption_;
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int bevelWidth_ = 1;
};

// A bar that resizes the top-aligned control directly above it while it is dragged
// (live). Dragging that control below MinSize collapses it to 0; it never grows so far
// that the space left below falls under MinSize. Shows the vertical-split cursor.
// Made top-aligned, 3 pixels high.
class TSplitter : public TGraphicControl {
public:
    explicit TSplitter(TWinControl* parent);

    int MinSize() const { return minSize_; }
    void SetMinSize(int minSize) { minSize_ = minSize; }
    // Runs after a drag has changed the size.
    TNotifyEvent OnMoved;

private:
    friend class SplitterWidget;
    TControl* ResizedControl() const;
    void BeginDrag(int screenY);
    void DragTo(int screenY);

    int minSize_ = 30;
    int downY_ = 0;
    int startSize_ = 0;
    int maxSize_ = 0;
    TControl* resized_ = nullptr;
};

// A single line of text that sizes itself to its caption (while AutoSize is on).
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TWinControl* parent);

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

protected:
    void ApplyFont() override;

private:
    friend class LabelWidget;
    void AdjustSize();
    std::string caption_;
    bool autoSize_ = true;
};

// A rectangle filled with Brush and outlined with Pen (drawn inside the bounds).
class TShape : public TGraphicControl {
public:
    explicit TShape(TWinControl* parent);

    const TBrush& Brush() const { return brush_; }
    void SetBrush(const TBrush& brush);
    void SetBrushColor(TColor color);
    const TPen& Pen() const { return pen_; }
    void SetPen(const TPen& pen);
    void SetPenColor(TColor color);

private:
    friend class ShapeWidget;
    TBrush brush_;
    TPen pen_;
};

// Shows a picture; with Stretch (on by default) the picture fills the control's area.
class TImage : public TGraphicControl {
public:
    explicit TImage(TWinControl* parent);

    const TBitmap& Picture() const { return picture_; }
    // Stores a copy of bitmap and repaints. An empty bitmap shows nothing.
    void SetPicture(const TBitmap& bitmap);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);

private:
    friend class ImageWidget;
    TBitmap picture_;
    bool stretch_ = true;
};

// A push button. A mouse click first takes the focus, so that a control being left runs
// its exit handler before OnClick runs.
class TButton : public TWinControl {
public:
    explicit TButton(TWinControl* parent);

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    // Calls OnClick directly, as a click does (errors pass to the caller).
    void Click();

    TNotifyEvent OnClick;

private:
    std::string caption_;
};

// A single-line edit. Texts are UTF-8; selection positions count bytes of the text.
class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl* parent);

    std::string Text() const;
    // Replaces the text; no handler runs.
    void SetText(const std::string& text);
    int SelStart() const;
    // Puts the caret at start and clears the selection.
    void SetSelStart(int start);
    int SelLength() const;
    // Selects length bytes from SelStart.
    void SetSelLength(int length);
    void SelectAll();
    // With Ctl3D off the border is flat.
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool ctl3D);

    // Runs when the focus moves from the edit to another control of the same window.
    TNotifyEvent OnExit;
    // Runs for each character typed (Enter gives 13); the handler may replace the key,
    // 0 swallows it.
    TKeyPressEvent OnKeyPress;

protected:
    void ApplyColor() override;
    void ApplyFont() override;

private:
    friend class EditWidget;
    bool ctl3D_ = true;
};

enum TTickStyle { tsNone, tsAuto };

// A horizontal slider.
//
// SetPosition limits the value to Min..Max; only when the limited value differs from the
// current position does it store it and call OnChange, at once, before it returns (an error
// of the handler passes to the caller). A movement by the user (mouse, keyboard, wheel)
// calls OnChange (through the dispatcher) once for every movement notification, also one
// that leaves the position as it was, such as the end of a drag.
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TWinControl* parent);

    int Min() const;
    int Max() const;
    void SetMin(int min);
    void SetMax(int max);
    int Position() const;
    void SetPosition(int position);
    int Frequency() const { return frequency_; }
    void SetFrequency(int frequency);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle style);
    int SelStart() const { return selStart_; }
    void SetSelStart(int value) { selStart_ = value; }
    int SelEnd() const { return selEnd_; }
    void SetSelEnd(int value) { selEnd_ = value; }
    int LineSize() const;
    void SetLineSize(int size);
    int PageSize() const;
    void SetPageSize(int size);

    TNotifyEvent OnChange;

private:
    friend class SliderWidget;
    void UserMoved(int notifications);

    int frequency_ = 1;
    TTickStyle tickStyle_ = tsAuto;
    int selStart_ = 0;
    int selEnd_ = 0;
};

} // namespace ui
