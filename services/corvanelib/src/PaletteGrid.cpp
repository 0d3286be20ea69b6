/*
 * Draws the palette's grid. The delegate paints each cell as a centred thumbnail, or as a
 * placeholder that is crossed out for a broken item, then an optional lock and a name wrapped to
 * two lines. The list view lays the cells out in a wrapping left-to-right flow. The view owns the
 * delegate and, through UpdateCells, gives it the thumbnail size and the shared-out cell width,
 * which sizeHint then reports. UpdateCells must run again after any thumbnail size change or
 * resize, as SetThumbnailSize and resizeEvent do. When the model has no rows, paintEvent draws the
 * empty text over the viewport.
 */
#include "PaletteGrid.h"

#include "PaletteModel.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace corvane {

// ---- ThumbnailDelegate -------------------------------------------------------------------

QSize ThumbnailDelegate::CellSize(const QFontMetrics& metrics) const {
    // The cell is the thumbnail with 4 pixels on each side, plus two text lines and 10 pixels of
    // spacing; a 96-pixel thumbnail with 15-pixel lines gives a cell of 104 by 136.
    return QSize(size_ + 8, size_ + 10 + 2 * metrics.height());
}

namespace {

// A name on at most two lines: broken at the last blank that lets the first line fit,
// the rest elided.
QStringList TwoLines(const QString& text, const QFontMetrics& metrics, int width) {
    // A name that fits whole is one line. Otherwise the search runs from the end, so the longest
    // first line that fits wins; i > 0 keeps the first line from being empty.
    if (metrics.horizontalAdvance(text) <= width) return {text};
    int cut = -1;
    for (int i = text.size() - 1; i > 0; --i) {
        if (text[i] == ' ' && metrics.horizontalAdvance(text.left(i)) <= width) {
            cut = i;
            break;
        }
    }
    // No blank gives a first line that fits, as with a single long word, so the name becomes one
    // elided line.
    if (cut < 0) return {metrics.elidedText(text, Qt::ElideRight, width)};
    // The blank at cut is dropped, and a second line that is still too wide is elided, so at most
    // two lines are ever drawn.
    return {text.left(cut), metrics.elidedText(text.mid(cut + 1), Qt::ElideRight, width)};
}

// A small padlock in the top right corner of a thumbnail's frame.
void DrawLock(QPainter* painter, const QRect& frame) {
    // The lock scales with the frame but never falls below 10 pixels; a 96-pixel frame gives a
    // side of 16 and a body of 16 by 9.6, set 7.2 pixels below the frame's top.
    const int side = std::max(10, frame.width() / 6);
    const QRectF body(frame.right() - side, frame.top() + side * 0.45, side, side * 0.6);
    const QRectF shackle(body.left() + side * 0.2, frame.top() + 1, side * 0.6, side * 0.8);
    painter->setBrush(Qt::NoBrush);
    // The shackle is drawn twice, a wide pale stroke under a narrower dark one, so it keeps an
    // outline on light and dark thumbnails alike; the span of 180 * 16 is Qt's sixteenths of a
    // degree, the upper half of the ellipse.
    painter->setPen(QPen(QColor(255, 255, 255, 220), 3.5));
    painter->drawArc(shackle, 0, 180 * 16);
    painter->setPen(QPen(QColor(70, 70, 70), 1.6));
    painter->drawArc(shackle, 0, 180 * 16);
    painter->setPen(QPen(QColor(255, 255, 255, 220), 1));
    // The body is filled dark with a thin pale edge, again to stand out on any thumbnail.
    painter->setBrush(QColor(70, 70, 70));
    painter->drawRoundedRect(body, 1.5, 1.5);
}

} // namespace

// The width is at least the widened width that UpdateCells set, so the uniform item size matches
// the grid; before UpdateCells runs cellWidth_ is 0 and the natural width is used.
QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QSize cell = CellSize(option.fontMetrics);
    return QSize(std::max(cell.width(), cellWidth_), cell.height());
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Pen, brush, font and antialiasing set below are restored at the end, so later painting on
    // the view is unaffected.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A 2-pixel margin keeps the highlights of neighbouring cells apart.
    const QRect cell = option.rect.adjusted(2, 2, -2, -2);
    const bool selected = option.state & QStyle::State_Selected;
    // Selection and hover share the highlight colour at different strengths; hover only arrives
    // because the grid turns on mouse tracking and WA_Hover.
    if (selected || (option.state & QStyle::State_MouseOver)) {
        QColor fill = option.palette.highlight().color();
        fill.setAlpha(selected ? 90 : 35);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(cell, 4, 4);
    }
    // The square frame is centred across a cell that may be wider than the thumbnail, and starts 3
    // pixels below the cell's top.
    const QRect frame(cell.left() + (cell.width() - size_) / 2, cell.top() + 3, size_, size_);
    const QVariant decoration = index.data(Qt::DecorationRole);
    const int state = index.data(PaletteModel::StateRole).toInt();
    // A null pixmap counts as no image, so an item that is still loading or has failed falls
    // through to the placeholder.
    if (decoration.canConvert<QPixmap>() && !decoration.value<QPixmap>().isNull()) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        // The image is fitted inside the frame with its aspect ratio kept and then centred; a 200
        // by 100 image in a 96 frame is drawn 96 by 48, 24 pixels down.
        const QSize shown = pixmap.size().scaled(frame.size(), Qt::KeepAspectRatio);
        const QRect target(frame.left() + (frame.width() - shown.width()) / 2,
                           frame.top() + (frame.height() - shown.height()) / 2, shown.width(),
                           shown.height());
        painter->drawPixmap(target, pixmap);
    } else {
        painter->setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter->setBrush(QColor(0, 0, 0, 18));
        painter->drawRoundedRect(frame.adjusted(4, 4, -4, -4), 6, 6);
        // Only the Broken state adds the cross; Loading shows the bare placeholder.
        if (state == PaletteModel::Broken) {
            painter->setPen(QPen(QColor(170, 60, 60), 2));
            // The cross spans the middle third of the frame.
            const QRect mark = frame.adjusted(size_ / 3, size_ / 3, -size_ / 3, -size_ / 3);
            painter->drawLine(mark.topLeft(), mark.bottomRight());
            painter->drawLine(mark.topRight(), mark.bottomLeft());
        }
    }
    if (index.data(kReadOnlyRole).toBool()) DrawLock(painter, frame);
    const int lineHeight = option.fontMetrics.height();
    // The name starts 3 pixels below the frame and 1 pixel inside each side of the cell; each
    // drawn line moves the rect down one line height, within the two lines CellSize reserves.
    QRect line(cell.left() + 1, frame.bottom() + 3, cell.width() - 2, lineHeight);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    for (const QString& text :
         TwoLines(index.data(Qt::DisplayRole).toString(), option.fontMetrics, line.width())) {
        painter->drawText(line, Qt::AlignHCenter | Qt::AlignTop, text);
        line.translate(0, lineHeight);
    }
    painter->restore();
}

// ---- PaletteGrid ---------------------------------------------------------------------------

PaletteGrid::PaletteGrid(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::ListMode); // a wrapping flow: cheap layout for big folders
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Uniform sizes let the view lay out from a single size hint, which fits this delegate because
    // its hint ignores the index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // There is no horizontal scrolling, because UpdateCells fits the columns to the width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(16);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, true);
    // The delegate is parented to the grid; its cell width stays 0 until UpdateCells runs.
    delegate_ = new ThumbnailDelegate(this);
    setItemDelegate(delegate_);
}

void PaletteGrid::SetThumbnailSize(int pixels) {
    delegate_->SetThumbnailSize(pixels);
    // The cell size follows the thumbnail size, so the grid is fitted again.
    UpdateCells();
}

void PaletteGrid::SetEmptyText(const QString& text) {
    // The view repaints only when the text really changes.
    if (text == emptyText_) return;
    emptyText_ = text;
    viewport()->update();
}

void PaletteGrid::UpdateCells() {
    // As many columns as fit, the cells widened to share out the rest of the row.
    QSize cell = delegate_->CellSize(fontMetrics());
    // The width beside the scroll bar, whether it shows or not, so that the cells stay put
    // when a search leaves fewer items; the flow wraps an item that would touch the right
    // edge, so a pixel stays free.
    const int width = contentsRect().width() - verticalScrollBar()->sizeHint().width() - 1;
    // There is at least one column even when the view is narrower than a cell. With a width of 500
    // and cells 104 wide this gives 4 columns, and since 500 / 4 = 125 > 104 each cell becomes 125
    // wide.
    const int columns = std::max(1, width / cell.width());
    if (width / columns > cell.width()) cell.setWidth(width / columns);
    delegate_->SetCellWidth(cell.width());
    // Setting the grid size makes the view lay out again, so an unchanged size is skipped.
    if (gridSize() != cell) setGridSize(cell);
}

void PaletteGrid::resizeEvent(QResizeEvent* event) {
    // The base class handles the resize first, and the cells are then fitted to the new width.
    QListView::resizeEvent(event);
    UpdateCells();
}

void PaletteGrid::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The text is drawn only when it is non-empty and there is no model or the model has no rows;
    // it is painted after the items, straight onto the viewport.
    if (emptyText_.isEmpty() || (model() && model()->rowCount() > 0)) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The text is inset 8 pixels at the sides and 16 from the top, and wrapped to that width.
    const QRect area = viewport()->rect().adjusted(8, 16, -8, -8);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

} // namespace corvane
