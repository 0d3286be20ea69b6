// The palette window: tabs of materials and textures shown as a grid of thumbnails, a
// search field, and a drag that the palette tracks itself and reports through the hooks.
#pragma once

#include "CorvaneLib.h"
#include "ThumbnailLoader.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QTabBar;

namespace corvane {

// Thumbnail sizes the palette accepts, in pixels.
inline constexpr int kMinThumbnailSize = 32;
inline constexpr int kMaxThumbnailSize = 256;
inline constexpr int kDefaultThumbnailSize = 64;

// The items of one tab: every file of its kind in the folder, those matching the search.
class PaletteModel : public QAbstractListModel {
public:
    enum Role { PathRole = Qt::UserRole + 1, StateRole };
    enum State { Loading = 0, Ready = 1, Broken = 2 };

    PaletteModel(ItemKind kind, QObject* parent);
    ~PaletteModel() override;

    void Scan(const QString& folder);
    void SetFilter(const QString& text);
    void SetThumbnailSize(int pixels);

    ItemKind Kind() const { return kind_; }
    int TotalCount() const { return static_cast<int>(items_.size()); }
    bool FolderFound() const { return folderFound_; }
    QString PathAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Item {
        QString path;
        QString stem;
        QString name;
        QString error;
        bool nameKnown = false;
        bool broken = false;
    };

    void Deliver(std::vector<ThumbnailResult> results);
    void ApplyFilter();
    bool Matches(const Item& item) const;
    QString Label(const Item& item) const;

    ItemKind kind_;
    std::vector<Item> items_;
    std::vector<int> rows_;  // row -> item
    std::vector<int> rowOf_; // item -> row, -1 when filtered out
    QString filter_;
    bool folderFound_ = false;
    uint64_t generation_ = 0;
    int thumbnailSize_ = kDefaultThumbnailSize;
    mutable QCache<int, QPixmap> thumbnails_;
    mutable QSet<int> pending_;
    std::unique_ptr<ThumbnailLoader> loader_;
};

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

class PaletteWidget : public QWidget {
public:
    explicit PaletteWidget(const QString& folder);
    ~PaletteWidget() override;

    void SetDragHook(void* user, CvnDragNotifyProc hook);
    void SetDropHook(void* user, CvnDropNotifyProc hook);
    void SetOpenHook(void* user, CvnOpenDocumentProc hook);

    bool SetVisibleTab(const QString& name);
    QString VisibleTab() const;
    void SetSearchText(const QString& text);
    QString SearchText() const;
    bool SetThumbnailSize(int pixels);
    int ThumbnailSize() const { return thumbnailSize_; }
    int ItemCount() const;
    QString SelectedFile() const;
    QString Folder() const { return folder_; }
    bool Dragging() const { return dragging_; }
    // Whether the host has placed the palette itself (SetBoundsRect).
    bool BoundsGiven() const { return boundsGiven_; }
    void SetBoundsGiven() { boundsGiven_ = true; }
    void Refresh();

    // For the release entry: true when the palette is inside one of its hooks and will
    // delete itself once the hook returns; false when the caller may delete it now.
    bool DeferRelease();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaletteModel* CurrentModel() const;
    void ShowTab(int index);
    void UpdateStatus();
    void UpdateGrid();
    void BeginDrag();
    void MoveDrag(const QPoint& global);
    void FinishDrag(const QPoint& global);
    void EndDrag();
    bool AskDragHook(const QPoint& global);
    void CallDropHook(const QPoint& global, const QString& path);
    void CallOpenHook(const QString& path);
    void AfterHook();

    QString folder_;
    QTabBar* tabs_;
    QLineEdit* search_;
    QListView* view_;
    QLabel* status_;
    PaletteModel* models_[2];
    ThumbnailDelegate* delegate_;
    int thumbnailSize_ = kDefaultThumbnailSize;
    bool boundsGiven_ = false;

    void* dragUser_ = nullptr;
    CvnDragNotifyProc dragHook_ = nullptr;
    void* dropUser_ = nullptr;
    CvnDropNotifyProc dropHook_ = nullptr;
    void* openUser_ = nullptr;
    CvnOpenDocumentProc openHook_ = nullptr;

    bool armed_ = false;
    bool dragging_ = false;
    bool accepted_ = false;
    bool cursorSet_ = false;
    QPoint pressPoint_;
    QPoint lastPoint_;
    QString dragPath_;
    uint32_t dragKind_ = 0;
    int hookDepth_ = 0;
    bool releasePending_ = false;
};

} // namespace corvane
