/*
 * Lists one library folder's materials or textures as a filtered, sorted list model. StartScan
 * lists the folder on a worker after its watches are set, and FinishScan swaps the result in with
 * a model reset; names and search texts then arrive through DeliverTexts, and thumbnails requested
 * from data() arrive through DeliverImages. items_ stays in file-name order, order_ is the display
 * order, and rows_ is the filtered subset, with rowOf_ mapping back; every rebuild runs Reindex,
 * Reorder and FilterRows in that order. Serials tag each item's texts and image so that stale
 * results are dropped. Collected folder changes are merged in by ApplyChanges.
 */
#include "PaletteModel.h"

#include "FolderWatcher.h"
#include "Material.h"
#include "MaterialCatalog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Thumbnails kept in memory per tab; the rest are read again when they come into view.
constexpr int kCachedThumbnails = 2000;
// Changes to the folder are applied once it has been quiet for this long.
constexpr int kSettleMs = 150;
// Batches of texts up to this size mark their rows one by one.
constexpr std::size_t kSmallBatch = 64;
// The first items a new palette shows take their names from the folder's index at once, so
// that the first paint shows names; the worker brings the rest.
constexpr std::size_t kFirstScreen = 256;

// Only A to Z are folded; every other byte, including UTF-8 sequences, passes unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name's extension from its last dot is folded and compared, so each wanted extension must be
// given in lower case with its dot; "a.PNG" matches ".png", and a name without a dot never
// matches.
bool HasExtension(std::string_view name, std::initializer_list<std::string_view> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = name.substr(dot);
    for (const std::string_view wanted : extensions) {
        if (wanted.size() != ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size() && same; ++i) same = AsciiLower(ext[i]) == wanted[i];
        if (same) return true;
    }
    return false;
}

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The order of the palette: by name, case aside, then exactly. Plain ASCII names, the
// common case, are compared as bytes; the order is the same as QString's for them.
bool ByName(std::string_view a, bool aAscii, std::string_view b, bool bAscii) {
    // For example "apple" < "Banana" because 'a' < 'b' after folding, and "ab" < "abc" as a
    // prefix; "Ab" and "ab" fold alike and fall back to bytes, where 'A' (0x41) comes before 'a'.
    if (aAscii && bAscii) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char ca = AsciiLower(a[i]), cb = AsciiLower(b[i]);
            if (ca != cb) return ca < cb;
        }
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
    // Qt compares case-insensitively first, then exactly to break ties, so two different names
    // never compare equal.
    const QString qa = FromUtf8(a), qb = FromUtf8(b);
    const int c = qa.compare(qb, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : qa < qb;
}

// The stem is the name up to its last dot; a name without a dot is its own stem.
std::string_view StemOf(std::string_view file) {
    const auto dot = file.find_last_of('.');
    return dot == std::string_view::npos ? file : file.substr(0, dot);
}

} // namespace

// Materials are recognised by the material extension, and textures by four image extensions.
bool IsPaletteFile(ItemKind kind, std::string_view fileName) {
    return kind == ItemKind::Material ? HasExtension(fileName, {kMaterialExtension})
                                      : HasExtension(fileName, {".png", ".jpg", ".jpeg", ".bmp"});
}

PaletteModel::PaletteModel(ItemKind kind, QObject* parent)
    : QAbstractListModel(parent), kind_(kind), thumbnails_(kCachedThumbnails) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    loader_ = std::make_unique<ThumbnailLoader>(
        this, [this](std::vector<ThumbnailResult> results) { DeliverImages(std::move(results)); });
    if (kind_ == ItemKind::Material)
        catalog_ = std::make_unique<MaterialCatalog>(
            this, [this](CatalogResults results) { DeliverTexts(std::move(results)); });
    watcher_ = new FolderWatcher(this, [this](int folder, const QStringList& names, bool all) {
        FolderChanged(folder, names, all);
    });
    // The settle timer is single-shot; FolderChanged starts it and ApplyChanges runs when it
    // fires.
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { ApplyChanges(); });
}

// The catalog and loader, whose callbacks point into this model, are destroyed before any other
// member.
PaletteModel::~PaletteModel() {
    catalog_.reset();
    loader_.reset();
}

// Texture items have no texts to read, so their name counts as known from the start, while a
// material's name is known only once its entry arrives. No serials are given here because List
// runs on a worker; FinishScan and NewItem number the items.
PaletteModel::Item PaletteModel::MakeItem(ItemKind kind, std::string file) {
    Item item;
    item.stemLength = static_cast<uint32_t>(StemOf(file).size());
    item.ascii = IsAscii(StemOf(file));
    item.file = std::move(file);
    item.nameKnown = kind == ItemKind::Texture;
    return item;
}

// Each item takes two fresh serials, one for its texts and one for its image, so either can be
// made stale on its own.
PaletteModel::Item PaletteModel::NewItem(std::string file) {
    Item item = MakeItem(kind_, std::move(file));
    item.serial = nextSerial_++;
    item.imageSerial = nextSerial_++;
    return item;
}

QString PaletteModel::PathOf(const Item& item) const { return prefix_ + FromUtf8(item.file); }

// Only a material whose entry has been read and found unreadable is broken; an unread material is
// not broken yet.
bool PaletteModel::IsBroken(const Item& item) const {
    return kind_ == ItemKind::Material && item.nameKnown && !item.entry.readable;
}

bool PaletteModel::Matches(const Item& item) const {
    if (query_.Empty()) return true;
    // Before its texts are known (and for textures), an item is found by its file's name.
    if (kind_ == ItemKind::Material && item.nameKnown) return query_.Matches(item.entry.search);
    return query_.Matches(FoldForSearch(Stem(item)));
}

// Lists the folder and swaps the result in before returning.
void PaletteModel::Scan(const QString& libraryFolder) {
    StartScan(libraryFolder);
    FinishScan();
}

void PaletteModel::StartScan(const QString& libraryFolder) {
    // A listing still in flight is taken in first, so at most one listing runs at a time.
    FinishScan();
    // Listed once the watches are set, so that a file added meanwhile is either listed or
    // reported: a file added between a listing and its watch would be missed.
    const QString folder = FolderOf(kind_, libraryFolder);
    QStringList watched{folder};
    // Material previews live in a subfolder that is watched as well; as the second folder given to
    // Watch, its reports arrive as folder 1 in FolderChanged.
    if (kind_ == ItemKind::Material) watched << folder + '/' + kPreviewFolder;
    // The worker gets copies of the kind and the folder, not this, and waits on what Watch
    // returned before it lists.
    listing_ = std::async(std::launch::async, [kind = kind_, libraryFolder, watching = watcher_->Watch(watched)] {
        watching.wait();
        return List(kind, libraryFolder);
    });
}

// Textures sit in a subfolder. Trailing slashes are trimmed, keeping a lone "/", so "/lib/"
// becomes "/lib" however the folder was given.
QString PaletteModel::FolderOf(ItemKind kind, const QString& libraryFolder) {
    fs::path dir = fs::path(libraryFolder.toStdString());
    if (kind == ItemKind::Texture) dir /= kTextureFolder;
    QString folder = QString::fromStdString(dir.lexically_normal().string());
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

// Runs on the worker and touches no member; it returns the sorted items and, for materials, the
// loaded index.
PaletteModel::Listing PaletteModel::List(ItemKind kind, const QString& libraryFolder) {
    Listing listing;
    listing.itemFolder = FolderOf(kind, libraryFolder);
    const std::string folderPath = listing.itemFolder.toStdString();

    // The listing: names only, from the folder's entries; a file's kind is asked of the
    // system only where the entry does not tell it.
    struct Found {
        std::string file;
        uint32_t stem;
        bool ascii;
    };
    LargeVector<Found> found;
    DIR* dir = opendir(folderPath.c_str());
    // A folder that cannot be opened gives an empty listing marked as not found.
    listing.found = dir != nullptr;
    if (dir) {
        const int fd = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (!IsPaletteFile(kind, name)) continue;
            // Entries reported as regular files are taken at once. Only unknown types and symlinks
            // are checked with fstatat, which follows links, so a link to a file counts and a link
            // to a folder does not; every other type is skipped.
            if (entry->d_type != DT_REG) {
                struct stat info {};
                if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) continue;
                if (fstatat(fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
            }
            const std::string_view stem = StemOf(name);
            found.push_back(Found{std::string(name), static_cast<uint32_t>(stem.size()), IsAscii(stem)});
        }
        closedir(dir);
    }
    // Sorted on the first eight bytes of each name, case aside, as a number where they are
    // plain ASCII (the order ByName gives them); by ByName where those are the same.
    struct Key {
        // Holds the first eight folded bytes of the stem, big-endian and zero-padded; "ab" gives
        // 0x6162000000000000, so comparing the numbers compares those bytes in order, and a
        // shorter stem sorts first, as in ByName.
        uint64_t prefix;
        uint32_t found;
        bool plain; // prefix orders the name
    };
    LargeVector<Key> order(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string_view stem = std::string_view(found[i].file).substr(0, found[i].stem);
        Key& key = order[i];
        key = Key{0, static_cast<uint32_t>(i), true};
        for (std::size_t b = 0; b < 8; ++b) {
            const unsigned char c = b < stem.size() ? static_cast<unsigned char>(AsciiLower(stem[b])) : 0;
            // A byte of 0x80 or more among the first eight makes the key unusable as a number.
            if (c >= 0x80) key.plain = false;
            key.prefix = key.prefix << 8 | c;
        }
    }
    std::sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
        // Two plain keys that differ decide alone; equal prefixes, or any key that is not plain,
        // fall back to the full ByName comparison.
        if (a.plain && b.plain && a.prefix != b.prefix) return a.prefix < b.prefix;
        const Found& fa = found[a.found];
        const Found& fb = found[b.found];
        return ByName(std::string_view(fa.file).substr(0, fa.stem), fa.ascii,
                      std::string_view(fb.file).substr(0, fb.stem), fb.ascii);
    });
    listing.items.reserve(found.size());
    // Names are moved out of found, which is not used after this.
    for (const Key& key : order) listing.items.push_back(MakeItem(kind, std::move(found[key.found].file)));

    if (kind == ItemKind::Material && listing.found) {
        // The first screenful named from the index, each entry checked against its file.
        listing.indexFolder = MaterialCatalog::IndexFolder(listing.itemFolder);
        listing.index = CatalogIndex::Load(IndexPathFor(listing.indexFolder), listing.indexFolder);
        const int fd = listing.index ? open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        std::size_t near = 0;
        // Only the first kFirstScreen items are named here, and only when an index loaded and the
        // folder opens.
        for (std::size_t i = 0; fd >= 0 && i < std::min(listing.items.size(), kFirstScreen); ++i) {
            Item& item = listing.items[i];
            CatalogEntry entry;
            // near is carried from one lookup to the next. An entry is used only when its stamp
            // still equals the file's, so an edited file waits for the catalog.
            if (listing.index->Find(item.file, entry, &near) && StampAt(fd, item.file.c_str()) == entry.stamp) {
                item.entry = std::move(entry);
                item.nameKnown = true;
            }
        }
        if (fd >= 0) close(fd);
    }
    return listing;
}

// Blocks until the worker's listing is ready, then replaces everything in one reset. Caches,
// pending requests and collected changes are dropped because they refer to the old items.
void PaletteModel::FinishScan() {
    if (!listing_.valid()) return;
    Listing listing = listing_.get();
    beginResetModel();
    loader_->Clear();
    thumbnails_.clear();
    pending_.clear();
    settle_.stop();
    changedNames_.clear();
    changedEverything_ = previewsChanged_ = false;
    // The display goes back to file-name order until every name of the new listing is known.
    named_ = false;
    itemFolder_ = listing.itemFolder;
    // prefix_ ends in exactly one slash, so PathOf and the path checks can join and strip names
    // with plain string operations.
    prefix_ = itemFolder_.endsWith(QLatin1Char('/')) ? itemFolder_ : itemFolder_ + '/';
    folderPath_ = itemFolder_.toStdString();
    indexFolder_ = listing.indexFolder;
    folderFound_ = listing.found;
    items_ = std::move(listing.items);
    // Serials are handed out here, on the model's thread, in the order of the listing.
    for (Item& item : items_) {
        item.serial = nextSerial_++;
        item.imageSerial = nextSerial_++;
    }
    Reindex();
    Reorder();
    FilterRows();
    endResetModel();
    if (!folderFound_) watcher_->Watch({});

    // Names and texts of every material, read in the background so that the search knows them.
    if (catalog_ && folderFound_) {
        CatalogRequests requests;
        requests.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i)
            requests.push_back(CatalogRequest{items_[i].serial, static_cast<int>(i), items_[i].file});
        catalog_->ReadAll(indexFolder_, std::move(requests), std::move(listing.index));
    }
}

// The file map is only marked stale, to be rebuilt on the next lookup; unread_ counts the items
// whose name is still unknown.
void PaletteModel::Reindex() {
    itemOfFile_.clear();
    itemOfFileStale_ = true;
    unread_ = 0;
    for (const Item& item : items_)
        if (!item.nameKnown) ++unread_;
}

int PaletteModel::ItemOf(std::string_view file) const {
    // The map of file names to positions in items_ is rebuilt on the first lookup after any
    // Reindex; a file that is not listed gives -1.
    if (itemOfFileStale_) {
        itemOfFile_.reserve(items_.size());
        for (int i = 0; i < static_cast<int>(items_.size()); ++i) itemOfFile_.emplace(items_[i].file, i);
        itemOfFileStale_ = false;
    }
    const auto it = itemOfFile_.find(file);
    return it == itemOfFile_.end() ? -1 : it->second;
}

void PaletteModel::Reorder() {
    order_.resize(items_.size());
    // order_ starts as the identity, which is file-name order, because items_ is kept sorted by
    // ByName.
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) order_[i] = i;
    // File names, as listed, until the first time every name is known; from then on names,
    // a new file by its file name until its own arrives.
    if (kind_ != ItemKind::Material || (unread_ > 0 && !named_)) return;
    // Sort keys are cached on the items and made only where missing, so only items whose key
    // DeliverTexts reset are computed again; stable_sort keeps file-name order between equal
    // labels.
    named_ = true;
    for (Item& item : items_)
        if (!item.sortKey) item.sortKey = std::make_shared<const QCollatorSortKey>(collator_.sortKey(Label(item)));
    std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) {
        return items_[a].sortKey->compare(*items_[b].sortKey) < 0;
    });
}

// Gives the rows the current query would show without touching rows_; callers compare the result
// with rows_ to skip a relayout when nothing would change.
LargeVector<int> PaletteModel::MatchingRows() const {
    LargeVector<int> rows;
    rows.reserve(rows_.size());
    for (const int i : order_)
        if (Matches(items_[i])) rows.push_back(i);
    return rows;
}

// rowOf_ stays -1 for every item the filter hides.
void PaletteModel::FilterRows() { // after Reorder
    rows_.clear();
    rows_.reserve(items_.size());
    rowOf_.assign(items_.size(), -1);
    for (const int i : order_) {
        if (!Matches(items_[i])) continue;
        rowOf_[i] = static_cast<int>(rows_.size());
        rows_.push_back(i);
    }
}

// Persistent indexes are remembered by item position while items_ stays the same, and by file name
// when change rewrites it, since positions then shift. An item that is gone afterwards maps to an
// invalid index.
void PaletteModel::Relayout(const std::function<void()>& change, bool itemsChange) {
    // A change of layout, not a reset, so that the view keeps its current item.
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    std::vector<int> items;      // while items_ stays as it is
    std::vector<std::string> files; // where it changes
    for (const QModelIndex& old : from) {
        const int row = old.row();
        const int item = row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row] : -1;
        // An index whose row is out of range gets an empty name or -1, and ends up invalid.
        if (itemsChange) files.push_back(item >= 0 ? items_[item].file : std::string());
        else items.push_back(item);
    }
    // change runs between the two signals, followed by the three rebuild steps in their required
    // order.
    change();
    Reindex();
    Reorder();
    FilterRows();
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int item = itemsChange ? (files[i].empty() ? -1 : ItemOf(files[i])) : items[i];
        const int row = item >= 0 ? rowOf_[item] : -1;
        to << (row >= 0 ? index(row) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void PaletteModel::SetFilter(const QString& text) {
    // The trimmed text is kept in filterText_, while the query is built from the raw text; input
    // that gives an equal query changes nothing.
    filterText_ = text.trimmed();
    SearchQuery query(text);
    if (query == query_) return;
    query_ = std::move(query);
    // The layout changes only when the set or order of rows differs.
    if (MatchingRows() != rows_) Relayout([] {});
}

void PaletteModel::SetThumbnailSize(int pixels) {
    if (pixels == thumbnailSize_) return;
    thumbnailSize_ = pixels;
    loader_->SetSize(pixels);
    // Thumbnails of the old size, made or still to come, are dropped.
    for (auto& item : items_) ForgetThumbnail(item);
    thumbnails_.clear();
    pending_.clear();
    // Every row repaints and asks through DecorationRole again, now at the new size.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

bool PaletteModel::FileChanged(const QString& path) {
    // Only a direct child of this folder is taken: a path outside prefix_ or inside a subfolder
    // returns false. The change is applied at once, together with any already collected, instead
    // of waiting for the settle timer.
    if (!path.startsWith(prefix_) || path.indexOf(QLatin1Char('/'), prefix_.size()) >= 0) return false;
    changedNames_.insert(path.mid(prefix_.size()));
    settle_.stop();
    ApplyChanges();
    return true;
}

int PaletteModel::RowOf(const QString& path) const {
    if (!path.startsWith(prefix_)) return -1;
    // The name is turned into UTF-8 to match the stored file names.
    const int item = ItemOf(QStringView(path).mid(prefix_.size()).toUtf8().toStdString());
    return item < 0 ? -1 : rowOf_[item];
}

QPixmap PaletteModel::ThumbnailAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    // Returns only a cached thumbnail and, unlike data(), never requests one.
    const QPixmap* pixmap = thumbnails_.object(items_[rows_[row]].imageSerial);
    return pixmap ? *pixmap : QPixmap();
}

int PaletteModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QString PaletteModel::Label(const Item& item) const {
    return FromUtf8(item.nameKnown && !item.entry.name.empty() ? item.entry.name : Stem(item));
}

QVariant PaletteModel::data(const QModelIndex& index, int role) const {
    // rows_ holds positions in items_, so the visible row reaches its item through it.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const int at = rows_[index.row()];
    const Item& item = items_[at];
    switch (role) {
    case Qt::DisplayRole:
        return Label(item);
    case Qt::ToolTipRole: {
        QString tip = Label(item) + "\n" + PathOf(item);
        // A broken material's read error is shown instead of the image's error.
        const QString error = IsBroken(item) ? FromUtf8(item.entry.error) : item.imageError;
        if (!error.isEmpty()) tip += "\n" + error;
        return tip;
    }
    case PathRole:
        return PathOf(item);
    case Qt::DecorationRole:
        if (const QPixmap* pixmap = thumbnails_.object(item.imageSerial)) return *pixmap;
        // A thumbnail is requested only once: pending_ blocks repeats while a request is in
        // flight, and a failed or broken item is not asked for again until ForgetThumbnail resets
        // it.
        if (!item.imageFailed && !IsBroken(item) && pending_.insert(item.imageSerial).second)
            loader_->Request(ThumbnailRequest{item.imageSerial, at, kind_, PathOf(item)});
        return {};
    case StateRole:
        if (thumbnails_.contains(item.imageSerial)) return Ready;
        // Loading covers both an image being fetched and one not yet asked for.
        return item.imageFailed || IsBroken(item) ? Broken : Loading;
    default:
        return {};
    }
}

void PaletteModel::DeliverImages(std::vector<ThumbnailResult> results) {
    for (auto& r : results) {
        // The hint is the item's position at request time; if items_ has shifted, the item is
        // found again by the file name at the end of the path, and a serial that no longer matches
        // marks the result as stale.
        pending_.erase(r.serial);
        int at = r.hint;
        if (at < 0 || at >= static_cast<int>(items_.size()) || items_[at].imageSerial != r.serial)
            at = ItemOf(r.path.mid(r.path.lastIndexOf(QLatin1Char('/')) + 1).toStdString());
        if (at < 0 || items_[at].imageSerial != r.serial) continue;
        Item& item = items_[at];
        item.imageError = r.error;
        // A null image marks the item as failed, so it is not requested again.
        if (r.image.isNull()) item.imageFailed = true;
        else thumbnails_.insert(r.serial, new QPixmap(QPixmap::fromImage(r.image)));
        const int row = rowOf_[at];
        // An item the filter hides is updated without a signal.
        if (row >= 0) emit dataChanged(index(row), index(row));
    }
}

void PaletteModel::DeliverTexts(CatalogResults results) {
    std::vector<int> changedRows;
    bool searchChanged = false;
    bool renamed = false; // a name shown changed
    const bool wasUnread = unread_ > 0;
    for (auto& r : results) {
        int at = r.hint;
        // As with images, a hint that has gone stale is replaced by a lookup by file, and a result
        // for a replaced item is dropped by its serial.
        if (at < 0 || at >= static_cast<int>(items_.size()) || items_[at].serial != r.serial)
            at = ItemOf(r.file);
        if (at < 0 || items_[at].serial != r.serial) continue;
        Item& item = items_[at];
        // Only while a query is active can a changed search text alter which rows show.
        if (!query_.Empty() && (!item.nameKnown || item.entry.search != r.entry.search))
            searchChanged = true;
        // The shown name before and after is either the entry's name or the stem; a change drops
        // the cached sort key so that Reorder makes it again.
        const std::string_view before = item.nameKnown && !item.entry.name.empty() ? std::string_view(item.entry.name) : Stem(item);
        const std::string_view after = !r.entry.name.empty() ? std::string_view(r.entry.name) : Stem(item);
        if (before != after) {
            item.sortKey.reset();
            renamed = true;
        }
        if (!item.nameKnown) --unread_;
        item.nameKnown = true;
        item.entry = std::move(r.entry);
        if (rowOf_[at] >= 0) changedRows.push_back(rowOf_[at]);
    }
    // Once every name is known, and when one changes after that, the items take the order
    // of their names.
    if ((unread_ == 0 && wasUnread) || (named_ && renamed)) {
        // Reorder runs only as a trial, and order_ is put back so it matches rows_ until Relayout
        // rebuilds both.
        const LargeVector<int> before = order_;
        Reorder();
        const bool moved = order_ != before;
        order_ = before;
        if (moved) {
            Relayout([] {});
            return;
        }
    }
    // Relayout also filters again, so one call covers both changes.
    if (searchChanged && MatchingRows() != rows_) {
        Relayout([] {});
        return;
    }
    // Up to 64 changed rows are signalled one by one, while 65 or more send a single signal
    // spanning every row.
    if (changedRows.size() <= kSmallBatch) {
        for (const int row : changedRows) emit dataChanged(index(row), index(row));
    } else if (!rows_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    }
}

void PaletteModel::FolderChanged(int folder, const QStringList& names, bool everything) {
    // Folder 1 is the preview folder, so any change there refreshes all thumbnails; everything
    // asks ApplyChanges to check the whole folder.
    if (folder == 1) previewsChanged_ = true;
    else if (everything) changedEverything_ = true;
    else
        for (const QString& name : names) changedNames_.insert(name);
    // The timer starts at the first report and later reports do not restart it, so a burst is
    // applied kSettleMs after its first change.
    if (!settle_.isActive()) settle_.start();
}

// A fresh imageSerial makes any load still in flight stale, so DeliverImages drops its result.
void PaletteModel::ForgetThumbnail(Item& item) {
    thumbnails_.remove(item.imageSerial);
    pending_.erase(item.imageSerial);
    item.imageFailed = false;
    item.imageError.clear();
    item.imageSerial = nextSerial_++;
}

void PaletteModel::ApplyChanges() {
    if (previewsChanged_) {
        // A preview was written: thumbnails in view are read again.
        previewsChanged_ = false;
        for (Item& item : items_) ForgetThumbnail(item);
        if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    }
    // Collected changes are taken and cleared first, so any reported while this runs go to the
    // next round.
    QSet<QString> names = std::exchange(changedNames_, {});
    if (std::exchange(changedEverything_, false)) {
        // The folder itself may be gone or back: every file of it and every item is looked at.
        std::error_code ec;
        const fs::path dir(folderPath_);
        const bool found = fs::is_directory(dir, ec);
        // A folder that appeared or disappeared is scanned afresh; for textures, the library is
        // the parent of the texture folder.
        if (found != folderFound_) {
            // Gone or back as a whole: read it as at the start.
            QString library = itemFolder_;
            if (kind_ == ItemKind::Texture) library = QFileInfo(itemFolder_).path();
            Scan(library);
            return;
        }
        // Otherwise every file on disk and every listed item is checked, which finds both
        // additions and removals.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.insert(QString::fromStdString(it->path().filename().string()));
        for (const Item& item : items_) names.insert(FromUtf8(item.file));
    }
    // There is nothing to do with no names, or while the folder is missing.
    if (names.isEmpty() || !folderFound_) return;

    std::unordered_set<std::string> removed;
    std::vector<Item> added;
    CatalogRequests reread;
    for (const QString& name : names) {
        std::string file = name.toStdString();
        // Names with a slash and files of the other kind are skipped.
        if (file.empty() || file.find('/') != std::string::npos || !IsPaletteFile(kind_, file))
            continue;
        // A negative size in the stamp marks a file that is not there.
        const FileStamp stamp = StampOf(folderPath_ + '/' + file);
        const int at = ItemOf(file);
        // An unknown file that exists becomes a new item, read with no position hint. A known file
        // that is gone is removed. A known file with a new stamp gets fresh serials, so older
        // results are dropped, and it is read again.
        if (at < 0) {
            if (stamp.size < 0) continue;
            Item item = NewItem(std::move(file));
            item.entry.stamp = stamp;
            reread.push_back(CatalogRequest{item.serial, -1, item.file});
            added.push_back(std::move(item));
        } else if (stamp.size < 0) {
            removed.insert(std::move(file));
        } else if (stamp != items_[at].entry.stamp) {
            Item& item = items_[at];
            item.entry.stamp = stamp;
            item.serial = nextSerial_++;
            ForgetThumbnail(item);
            reread.push_back(CatalogRequest{item.serial, at, item.file});
            const int row = rowOf_[at];
            if (row >= 0) emit dataChanged(index(row), index(row));
        }
    }
    // Removals and insertions shift positions in items_, so Relayout is told that items change and
    // tracks persistent indexes by file name.
    if (!removed.empty() || !added.empty()) {
        Relayout([&] {
            std::erase_if(items_, [&](const Item& item) {
                if (!removed.contains(item.file)) return false;
                thumbnails_.remove(item.imageSerial);
                pending_.erase(item.imageSerial);
                return true;
            });
            for (Item& item : added) {
                // Each new item goes in at its ByName place, keeping items_ sorted by file name as
                // Reorder assumes.
                const auto at = std::lower_bound(
                    items_.begin(), items_.end(), item, [this](const Item& a, const Item& b) {
                        return ByName(Stem(a), a.ascii, Stem(b), b.ascii);
                    });
                items_.insert(at, std::move(item));
            }
        }, true);
    }
    // New and changed items are read in the background, and their texts return through
    // DeliverTexts.
    if (catalog_) catalog_->Reread(indexFolder_, std::move(reread));
}

} // namespace corvane
