// The palette's grid: thumbnails with their names in rows that fill the width, and a line
// in place of the items when the search leaves none.
#pragma once

#include "ThumbnailLoader.h"

#include <QListView>
#include <QStyledItemDelegate>

namespace corvane {

// True for an item of a folder that may not be written; the grid marks it with a lock.
inline constexpr int kReadOnlyRole = Qt::UserRole + 16;

class ThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit ThumbnailDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    void SetThumbnailSize(int pixels) { size_ = pixels; }
    // The width of the view's cells, which may be wider than a thumbnail needs.
    void SetCellWidth(int pixels) { cellWidth_ = pixels; }
    QSize CellSize(const QFontMetrics& metrics) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int size_ = kDefaultThumbnailSize;
    int cellWidth_ = 0;
};

class PaletteGrid : public QListView {
public:
    explicit PaletteGrid(QWidget* parent);

    void SetThumbnailSize(int pixels);
    // Shown in the middle of the grid while it has no items ("" shows nothing).
    void SetEmptyText(const QString& text);
    // Shares the width out among as many columns as fit.
    void UpdateCells();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ThumbnailDelegate* delegate_;
    QString emptyText_;

};

} // namespace corvane
