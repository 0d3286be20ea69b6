// What follows the pointer while an item is dragged: a small, faded copy of its thumbnail,
// and where the place under the pointer refuses the item, a mark and a line that say so.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace corvane {

class DragFeedback : public QWidget {
public:
    // refusal: the line shown while the place under the pointer refuses the item.
    DragFeedback(const QPixmap& thumbnail, const QString& refusal);

    // Shows the copy beside the global point (never under it, so that the place under
    // the pointer is what the host finds there) as accepted or refused.
    void Follow(const QPoint& global, bool accepted);
    bool Accepted() const { return accepted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();

    QPixmap thumbnail_;
    QString refusal_;
    bool accepted_ = false;
    bool placed_ = false;
};

} // namespace corvane
