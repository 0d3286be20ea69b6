// The items of one palette tab: every file of its kind in the folder, the rows those that
// match the search, their names and thumbnails read in the background, kept in step with
// the folder while the palette is open.
#pragma once

#include "CatalogIndex.h"
#include "LargeArrays.h"
#include "SearchMatcher.h"
#include "ThumbnailLoader.h"

#include "CorvaneLib.h"

#include <QAbstractListModel>
#include <QCache>
#include <QCollator>
#include <QCollatorSortKey>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class FolderWatcher;
class MaterialCatalog;
struct CatalogResult;

// The subfolder of the library folder that the texture tab lists.
inline constexpr const char* kTextureFolder = CVN_LIBRARY_TEXTURE_FOLDER;
// The subfolder where materials keep their previews.
inline constexpr const char* kPreviewFolder = CVN_LIBRARY_PREVIEW_FOLDER;

// Whether a file of that name belongs in a tab of that kind (by its extension).
bool IsPaletteFile(ItemKind kind, std::string_view fileName);

class PaletteModel : public QAbstractListModel {
public:
    enum Role { PathRole = Qt::UserRole + 1, StateRole };
    enum State { Loading = 0, Ready = 1, Broken = 2 };

    PaletteModel(ItemKind kind, QObject* parent);
    ~PaletteModel() override;

    // Lists the folder anew and watches it from then on.
    void Scan(const QString& libraryFolder);
    // The same in two steps: the listing runs on a thread of its own from StartScan, and
    // FinishScan waits for it and takes its items over. Nothing else is asked of the model
    // in between.
    void StartScan(const QString& libraryFolder);
    void FinishScan();
    void SetFilter(const QString& text);
    const QString& FilterText() const { return filterText_; }
    void SetThumbnailSize(int pixels);

    ItemKind Kind() const { return kind_; }
    int TotalCount() const { return static_cast<int>(items_.size()); }
    bool FolderFound() const { return folderFound_; }
    // Takes in at once what a file of the folder (or its preview) holds now, as the folder's
    // watch would a moment later; false when the path is not in the folder.
    bool FileChanged(const QString& path);
    // The folder the items are in.
    const QString& ItemFolder() const { return itemFolder_; }
    // The row of a file, -1 when it is not shown.
    int RowOf(const QString& path) const;
    // The item's thumbnail as far as it has been read (a null pixmap before).
    QPixmap ThumbnailAt(int row) const;
    // Whether the name and texts of every item are known, so that the search sees them all.
    bool SearchReady() const { return unread_ == 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Item {
        std::string file;          // the name in the folder, UTF-8
        uint32_t stemLength = 0;   // of file, before its extension
        bool ascii = true;         // the stem is plain ASCII
        bool nameKnown = false;    // entry holds what the file gave (always, for textures)
        bool imageFailed = false;
        CatalogEntry entry;        // materials: as last read; stamp size -1 while unknown
        QString imageError;
        // Where it stands in the order of the names shown: made when first needed, dropped
        // when its name changes.
        std::shared_ptr<const QCollatorSortKey> sortKey;
        uint64_t serial = 0;      // changes whenever the file is to be read anew
        uint64_t imageSerial = 0; // changes whenever its thumbnail is to be read anew
    };

    // A folder's files, listed and sorted, with what its index knows of the first ones.
    struct Listing {
        QString itemFolder;
        std::string indexFolder;
        bool found = false;
        LargeVector<Item> items; // without serials
        std::shared_ptr<const CatalogIndex> index;
    };
    static QString FolderOf(ItemKind kind, const QString& libraryFolder);
    static Listing List(ItemKind kind, const QString& libraryFolder);
    static Item MakeItem(ItemKind kind, std::string file);
    Item NewItem(std::string file);
    std::string_view Stem(const Item& item) const { return std::string_view(item.file).substr(0, item.stemLength); }
    QString PathOf(const Item& item) const;
    // Materials whose file does not read as one.
    bool IsBroken(const Item& item) const;
    bool Matches(const Item& item) const;
    // The item of a file, -1 for none.
    int ItemOf(std::string_view file) const;
    void DeliverImages(std::vector<ThumbnailResult> results);
    void DeliverTexts(LargeVector<CatalogResult> results);
    // Changes items_ or the query inside change(); rows are worked out anew and the view
    // keeps its current item where it is still shown. itemsChange: change() adds or
    // removes items.
    void Relayout(const std::function<void()>& change, bool itemsChange = false);
    void Reindex();
    // order_ anew: the items by the names shown, in the order of the user's language, from
    // the first time every name is known; by file name until then (no item moves while
    // the names of a folder come in).
    void Reorder();
    // The items that match the query, in order_.
    LargeVector<int> MatchingRows() const;
    // rows_ and rowOf_ anew from items_, order_ and the query.
    void FilterRows();
    QString Label(const Item& item) const;
    // The folder watcher's report; applied after a short quiet time.
    void FolderChanged(int folder, const QStringList& names, bool everything);
    void ApplyChanges();
    void ForgetThumbnail(Item& item);

    ItemKind kind_;
    LargeVector<Item> items_;         // sorted by file name
    LargeVector<int> order_;          // the items in the order shown
    LargeVector<int> rows_;           // row -> item
    LargeVector<int> rowOf_;          // item -> row, -1 when filtered out
    // file -> item, made when first asked for after items_ changed
    mutable std::unordered_map<std::string_view, int> itemOfFile_;
    mutable bool itemOfFileStale_ = true;
    QString filterText_;
    SearchQuery query_;
    QString itemFolder_;
    QString prefix_;           // itemFolder_ with a slash
    std::string folderPath_;   // itemFolder_ as the system takes it
    std::string indexFolder_;  // as the index knows it (materials)
    bool folderFound_ = false;
    uint64_t nextSerial_ = 1;
    int unread_ = 0; // items whose name and texts have not arrived yet
    int thumbnailSize_ = kDefaultThumbnailSize;
    QCollator collator_; // the user's language, numbers by their value, case aside
    bool named_ = false; // order_ is by the names shown
    mutable QCache<uint64_t, QPixmap> thumbnails_; // by image serial
    mutable std::unordered_set<uint64_t> pending_; // image serials asked for
    std::unique_ptr<ThumbnailLoader> loader_;
    std::unique_ptr<MaterialCatalog> catalog_; // materials only
    std::future<Listing> listing_; // while a listing runs

    FolderWatcher* watcher_ = nullptr;
    QTimer settle_; // changes are applied once the folder has been quiet this long
    QSet<QString> changedNames_;
    bool changedEverything_ = false;
    bool previewsChanged_ = false;
};

} // namespace corvane
