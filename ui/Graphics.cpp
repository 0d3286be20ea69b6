/*
 * Converts the window layer's colors and fonts to Qt values, and keeps TBitmap pixels in an owned
 * QImage of ARGB32 format. ColorToRGB looks system colors up in the application palette, or uses
 * fixed values when no QGuiApplication exists. ToQColor unpacks the resulting word, whose red sits
 * in the low byte, into a QColor. TBitmap keeps its width and height in fields and its pixels in
 * an image that is null while either side is 0. SetSize reallocates and copies the overlapping
 * top-left block, ScanLine hands out rows of that image, and ToImage copies them with the fourth
 * byte forced opaque for painting.
 */
#include "ui/Graphics.h"

#include "platform/Exception.h"
#include "ui/Internal.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// Packs Qt's 0-255 components with red in the low byte; the QColor's alpha is dropped.
TColor FromQColor(const QColor& color) {
    return RGB(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

} // namespace

TColor ColorToRGB(TColor color) {
    // Plain colors keep only their low 24 bits, so stray bits 24-30 are cleared; e.g. 0x120000FF
    // gives 0x0000FF.
    if (!(color & clSystemColor)) return color & 0xFFFFFF;
    // Without a QGuiApplication the palette cannot be asked, so each system color below falls back
    // to a fixed value and the default QPalette goes unused.
    const bool haveApp = QGuiApplication::instance() != nullptr;
    const QPalette palette = haveApp ? QGuiApplication::palette() : QPalette();
    switch (color) {
    case clBtnFace:
        return haveApp ? FromQColor(palette.color(QPalette::Window)) : 0xF0F0F0;
    case clWindowText:
        return haveApp ? FromQColor(palette.color(QPalette::WindowText)) : clBlack;
    case clWindow:
        return haveApp ? FromQColor(palette.color(QPalette::Base)) : clWhite;
    case clBtnHighlight:
        return haveApp ? FromQColor(palette.color(QPalette::Light)) : clWhite;
    case clBtnShadow:
        return haveApp ? FromQColor(palette.color(QPalette::Dark)) : 0xA0A0A0;
    // Any other value with bit 31 set, such as clSystemColor | 9, resolves to black.
    default:
        return clBlack;
    }
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    // Red sits in bits 0-7 and blue in bits 16-23, the reverse of a 0xRRGGBB literal; clRed,
    // 0x0000FF, gives QColor(255, 0, 0).
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

QFont ToQFont(const TFont& font) {
    QFont result;
    QStringList families;
    for (const std::string& family : font.Families) families << ToQString(family);
    // An empty family list leaves QFont's default family; otherwise the first preference is also
    // set as the single family.
    if (!families.isEmpty()) {
        result.setFamily(families.front());
        result.setFamilies(families);
    }
    // A height of 0 or less falls back to 12 pixels instead of reaching setPixelSize.
    result.setPixelSize(font.PixelHeight > 0 ? font.PixelHeight : 12);
    result.setBold(font.Bold);
    return result;
}

// Only height and boldness are set; families and color keep TFont's defaults.
TFont WindowFont(int pixelHeight, bool bold) {
    TFont font;
    font.PixelHeight = pixelHeight;
    font.Bold = bold;
    return font;
}

// ---- TBitmap ----

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}

// The copy gets its own QImage, so each bitmap keeps sole ownership of its pixels.
TBitmap::TBitmap(const TBitmap& other)
    : pixelFormat_(other.pixelFormat_), width_(other.width_), height_(other.height_),
      image_(std::make_unique<QImage>(*other.image_)) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) {
        // Assigns into the existing image object instead of replacing the pointer; self-assignment
        // does nothing.
        pixelFormat_ = other.pixelFormat_;
        width_ = other.width_;
        height_ = other.height_;
        *image_ = *other.image_;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetPixelFormat(TPixelFormat format) { pixelFormat_ = format; }


void TBitmap::SetWidth(int width) { SetSize(width, Height()); }
void TBitmap::SetHeight(int height) { SetSize(Width(), height); }

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0)
        throw platform::Exception("Invalid bitmap size " + std::to_string(width) + " x " +
                                  std::to_string(height));
    // An unchanged size returns early and keeps the pixels as they are.
    if (width == Width() && height == Height()) return;
    QImage resized;
    // When either side becomes 0, the image stays a null QImage and no pixels are kept.
    if (width > 0 && height > 0) {
        resized = QImage(width, height, QImage::Format_ARGB32);
        // Qt gives a null image when the allocation fails, which is reported as an exception
        // before any state changes.
        if (resized.isNull())
            throw platform::Exception("Bitmap too large: " + std::to_string(width) + " x " +
                                      std::to_string(height));
        // New pixels start as zero in all four bytes.
        resized.fill(0);
        // Only the overlapping top-left block is copied, 4 bytes per pixel; e.g. 4 x 3 resized to
        // 6 x 2 copies 2 rows of 16 bytes, and the rest stays zero.
        const int keepWidth = image_->isNull() ? 0 : std::min(width, Width());
        const int keepHeight = image_->isNull() ? 0 : std::min(height, Height());
        for (int y = 0; y < keepHeight; ++y)
            std::memcpy(resized.scanLine(y), image_->constScanLine(y), size_t(keepWidth) * 4);
    }
    *image_ = std::move(resized);
    width_ = width;
    height_ = height;
}

// Format_ARGB32 rows hold 4 bytes per pixel, so a row is handed out as Width() 32-bit words; the
// range check uses height_, which SetSize keeps equal to the image height.
uint32_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= Height())
        throw platform::Exception("Scan line index out of range: " + std::to_string(row));
    return reinterpret_cast<uint32_t*>(image_->scanLine(row));
}

const uint32_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= Height())
        throw platform::Exception("Scan line index out of range: " + std::to_string(row));
    return reinterpret_cast<const uint32_t*>(image_->constScanLine(row));
}

QImage TBitmap::ToImage() const {
    if (image_->isNull()) return QImage();
    // Each pixel is copied with its top byte set to 0xFF, so the result always draws opaque; e.g.
    // 0x00336699 becomes 0xFF336699.
    QImage opaque(image_->width(), image_->height(), QImage::Format_RGB32);
    for (int y = 0; y < image_->height(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(image_->constScanLine(y));
        auto* to = reinterpret_cast<uint32_t*>(opaque.scanLine(y));
        for (int x = 0; x < image_->width(); ++x) to[x] = from[x] | 0xFF000000u;
    }
    return opaque;
}

} // namespace ui
