/*
 * Draws a borderless tool-tip window that trails the pointer during a drag. It shows the item's
 * thumbnail centred in a fixed square and, while the drop is refused, adds a red no-entry sign and
 * the refusal line below it. Follow moves and shows the window, running Layout and repainting only
 * on the first placement or when the accepted state flips. Layout makes room for the refusal text,
 * and paintEvent reads the same accepted_ flag to choose border colour, thumbnail opacity and the
 * extras.
 */
#include "DragFeedback.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kSide = 48;     // the thumbnail's side in the copy
constexpr int kPadding = 3;
constexpr int kOffset = 16;   // from the pointer to the copy's corner
constexpr double kFaded = 0.55; // opacity of the thumbnail over a refusing place
} // namespace

DragFeedback::DragFeedback(const QPixmap& thumbnail, const QString& refusal)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      thumbnail_(thumbnail), refusal_(refusal) {
    // Together with the window flags, these keep the copy from taking activation, focus or pointer
    // events away from the window under it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Translucent where the window system composites; faded by its drawing everywhere.
    setWindowOpacity(0.85);
    // Layout measures the refusal line with this 11-pixel font, so the font has to be set before
    // Layout runs.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    Layout();
}

void DragFeedback::Layout() {
    // Accepted, the window is the square plus padding on each side: 48 + 2*3 = 54 by 54. Refused,
    // it gains a text row and widens if the line needs it. For example, a 120-pixel line gives 120
    // + 6 + 4 = 130 wide.
    QSize size(kSide + 2 * kPadding, kSide + 2 * kPadding);
    if (!accepted_) {
        const QFontMetrics metrics(font());
        size.setWidth(std::max(size.width(), metrics.horizontalAdvance(refusal_) + 2 * kPadding + 4));
        size.setHeight(size.height() + metrics.height() + kPadding);
    }
    // The window is resized only when the size differs, so repeated layouts with the same state
    // cost nothing.
    if (this->size() != size) resize(size);
}

void DragFeedback::Follow(const QPoint& global, bool accepted) {
    // placed_ forces a layout on the first call, because accepted_ starts false and may not change
    // on that call.
    const bool changed = accepted != accepted_ || !placed_;
    accepted_ = accepted;
    if (changed) Layout();
    // Below and right of the pointer; flipped where that would leave the screen.
    QPoint corner = global + QPoint(kOffset, kOffset);
    if (const QScreen* screen = QGuiApplication::screenAt(global)) {
        const QRect area = screen->geometry();
        // Flipping puts the copy left of or above the pointer, still kOffset away, so it is never
        // under the pointer.
        if (corner.x() + width() > area.right()) corner.setX(global.x() - kOffset - width());
        if (corner.y() + height() > area.bottom()) corner.setY(global.y() - kOffset - height());
    }
    move(corner);
    placed_ = true;
    if (!isVisible()) show();
    // The repaint happens only on a state change; a plain move needs no new drawing.
    if (changed) update();
}

void DragFeedback::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = palette().color(QPalette::ToolTipBase);
    painter.fillRect(rect(), base);
    painter.setPen(QPen(accepted_ ? QColor(90, 90, 90) : QColor(180, 40, 40), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // The square is centred horizontally, which matters once refusal text has made the window
    // wider than 54.
    const QRect frame((width() - kSide) / 2, kPadding, kSide, kSide);
    if (!thumbnail_.isNull()) {
        // The pixmap is scaled to fit and keeps its aspect ratio. A 200x100 pixmap shows as 48x24,
        // with 12 pixels free above and below.
        const QSize shown = thumbnail_.size().scaled(frame.size(), Qt::KeepAspectRatio);
        const QRect target(frame.left() + (frame.width() - shown.width()) / 2,
                           frame.top() + (frame.height() - shown.height()) / 2, shown.width(),
                           shown.height());
        painter.setOpacity(accepted_ ? 0.8 : kFaded);
        painter.drawPixmap(target, thumbnail_);
        painter.setOpacity(1.0);
    } else {
        // With no thumbnail, a faint rounded outline inset 6 pixels marks where it would be.
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.drawRoundedRect(frame.adjusted(6, 6, -6, -6), 6, 6);
    }
    if (accepted_) return;

    // A "no entry" sign over the thumbnail's lower right corner.
    const int d = kSide / 2;
    // The sign fills the square's lower right quarter, less 2 pixels, so it is 22 pixels across.
    const QRectF sign(frame.right() - d + 2, frame.bottom() - d + 2, d - 2, d - 2);
    painter.setPen(QPen(QColor(200, 30, 30), 3));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawEllipse(sign);
    const QPointF c = sign.center();
    // Scaling the radius by 0.7071 (cos 45°) puts both ends of the diagonal bar exactly on the
    // circle.
    const double r = sign.width() / 2 * 0.7071;
    painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));

    painter.setPen(QColor(150, 20, 20));
    // The text goes in the strip below the square that Layout added, padded on each side.
    painter.drawText(QRect(kPadding, frame.bottom() + kPadding, width() - 2 * kPadding,
                           height() - frame.bottom() - 2 * kPadding),
                     Qt::AlignHCenter | Qt::AlignVCenter, refusal_);
}

} // namespace corvane
