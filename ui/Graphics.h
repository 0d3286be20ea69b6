#pragma once
// Colors, fonts, rectangles and 32-bit bitmaps of the window layer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace ui {

// An RGB word: red in bits 0-7, green in bits 8-15, blue in bits 16-23, bits 24-31 zero.
// Values with bit 31 set name a system color that is resolved from the style when used.
using TColor = uint32_t;

inline constexpr TColor RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return TColor(red) | (TColor(green) << 8) | (TColor(blue) << 16);
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clBtnFace = clSystemColor | 1;      // background of buttons and panels
inline constexpr TColor clWindowText = clSystemColor | 2;   // text in windows
inline constexpr TColor clWindow = clSystemColor | 3;       // background of edits
inline constexpr TColor clBtnHighlight = clSystemColor | 4; // light edge of a bevel
inline constexpr TColor clBtnShadow = clSystemColor | 5;    // dark edge of a bevel

// The RGB word of a color; system colors are looked up in the application's palette.
TColor ColorToRGB(TColor color);

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// A font: families in order of preference, the character height in pixels, bold, color.
struct TFont {
    std::vector<std::string> Families{"ＭＳ Ｐゴシック", "IPAPGothic"};
    int PixelHeight = 12;
    bool Bold = false;
    TColor Color = clWindowText;
    friend bool operator==(const TFont&, const TFont&) = default;
};

// The window font: "ＭＳ Ｐゴシック", falling back to the metric-compatible "IPAPGothic".
TFont WindowFont(int pixelHeight = 12, bool bold = false);

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psDash, psDot, psClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    friend bool operator==(const TBrush&, const TBrush&) = default;
};

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
    int Width = 1;
    friend bool operator==(const TPen&, const TPen&) = default;
};

enum TPixelFormat { pfDevice, pf32bit };

// A bitmap held in memory. With the 32-bit format each row is an array of Width() 32-bit
// pixels whose bytes are blue, green, red and a fourth byte that is stored untouched
// (it is ignored when the bitmap is drawn). Row 0 is the top row. A new bitmap is empty
// (0 x 0). Changing the size keeps the pixels that still fit; new pixels are zero.
class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    ~TBitmap();

    TPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TPixelFormat format);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Raise platform::Exception for a negative size or one too large to allocate.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);
    bool Empty() const { return Width() == 0 || Height() == 0; }

    // Row `row` (0 = top) as Width() pixels. Raises platform::Exception for a row outside
    // 0 .. Height()-1.
    uint32_t* ScanLine(int row);
    const uint32_t* ScanLine(int row) const;

    // The pixels as an opaque image (fourth byte ignored), for drawing.
    QImage ToImage() const;

private:
    TPixelFormat pixelFormat_ = pfDevice;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<QImage> image_; // the pixels, null while a side is 0
};

} // namespace ui
