#include "PaletteModel.h"

#include "FolderWatcher.h"
#include "Material.h"
#include "MaterialCatalog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Thumbnails kept in memory per tab; the rest are read again when they come into view.
constexpr int kCachedThumbnails = 2000;
// Changes to the folder are applied once it has been quiet for this long.
constexpr int kSettleMs = 150;
// Batches of texts up to this size mark their rows one by one.
constexpr std::size_t kSmallBatch = 64;

bool HasExtension(const std::string& name, std::initializer_list<std::string_view> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool ByName(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

} // namespace

bool IsPaletteFile(ItemKind kind, const std::string& fileName) {
    return kind == ItemKind::Material ? HasExtension(fileName, {kMaterialExtension})
                                      : HasExtension(fileName, {".png", ".jpg", ".jpeg", ".bmp"});
}

PaletteModel::PaletteModel(ItemKind kind, QObject* parent)
    : QAbstractListModel(parent), kind_(kind), thumbnails_(kCachedThumbnails) {
    loader_ = std::make_unique<ThumbnailLoader>(
        this, [this](std::vector<ThumbnailResult> results) { DeliverImages(std::move(results)); });
    if (kind_ == ItemKind::Material)
        catalog_ = std::make_unique<MaterialCatalog>(
            this, [this](std::vector<CatalogResult> results) { DeliverTexts(std::move(results)); });
    watcher_ = new FolderWatcher(this, [this](int folder, const QStringList& names, bool all) {
        FolderChanged(folder, names, all);
    });
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { ApplyChanges(); });
}

PaletteModel::~PaletteModel() {
    catalog_.reset();
    loader_.reset();
}

PaletteModel::Item PaletteModel::NewItem(const QString& path, const QString& stem) {
    Item item;
    item.path = path;
    item.stem = stem;
    item.serial = nextSerial_++;
    item.imageSerial = nextSerial_++;
    item.search = FoldForSearch(stem);
    if (kind_ == ItemKind::Texture) {
        item.name = stem;
        item.nameKnown = true;
    }
    return item;
}

void PaletteModel::Scan(const QString& libraryFolder) {
    beginResetModel();
    loader_->Clear();
    items_.clear();
    thumbnails_.clear();
    pending_.clear();
    settle_.stop();
    changedNames_.clear();
    changedEverything_ = previewsChanged_ = false;

    fs::path dir = fs::path(libraryFolder.toStdString());
    if (kind_ == ItemKind::Texture) dir /= kTextureFolder;
    dir = dir.lexically_normal();
    itemFolder_ = QString::fromStdString(dir.string());
    while (itemFolder_.size() > 1 && itemFolder_.endsWith(QLatin1Char('/'))) itemFolder_.chop(1);
    // The listing: names only, from the folder's entries; a file's kind is asked of the
    // system only where the entry does not tell it.
    struct Found {
        QString stem;
        QString name;
    };
    std::vector<Found> found;
    DIR* listing = opendir(dir.c_str());
    folderFound_ = listing != nullptr;
    if (listing) {
        const std::string prefix = dir.string() + '/';
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (!IsPaletteFile(kind_, name)) continue;
            if (entry->d_type != DT_REG) {
                struct stat info {};
                if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) continue;
                if (stat((prefix + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            }
            const QString qname = QString::fromStdString(name);
            found.push_back(Found{qname.left(qname.lastIndexOf(QLatin1Char('.'))), qname});
        }
        closedir(listing);
    }
    std::vector<int> order(found.size());
    for (int i = 0; i < static_cast<int>(order.size()); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return ByName(found[a].stem, found[b].stem); });
    const QString prefix = itemFolder_.endsWith(QLatin1Char('/')) ? itemFolder_ : itemFolder_ + '/';
    items_.reserve(found.size());
    for (const int i : order) items_.push_back(NewItem(prefix + found[i].name, found[i].stem));
    Reindex();
    FilterRows();
    endResetModel();

    // Names and texts of every material, read in the background so that the search knows them.
    if (catalog_) {
        std::vector<CatalogRequest> requests;
        requests.reserve(items_.size());
        for (const Item& item : items_) requests.push_back(CatalogRequest{item.serial, item.path});
        catalog_->ReadAll(itemFolder_, std::move(requests));
    }
    QStringList watched{itemFolder_};
    if (kind_ == ItemKind::Material) watched << itemFolder_ + '/' + kPreviewFolder;
    watcher_->Watch(folderFound_ ? watched : QStringList());
}

void PaletteModel::Reindex() {
    indexOfPath_.clear();
    indexOfPath_.reserve(static_cast<qsizetype>(items_.size()));
    unread_ = 0;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        indexOfPath_.insert(items_[i].path, i);
        if (!items_[i].nameKnown) ++unread_;
    }
}

void PaletteModel::FilterRows() {
    rows_.clear();
    rowOf_.assign(items_.size(), -1);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        if (!query_.Matches(items_[i].search)) continue;
        rowOf_[i] = static_cast<int>(rows_.size());
        rows_.push_back(i);
    }
}

void PaletteModel::Relayout(const std::function<void()>& change) {
    // A change of layout, not a reset, so that the view keeps its current item.
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    QStringList paths;
    paths.reserve(from.size());
    for (const QModelIndex& old : from) paths << PathAt(old.row());
    change();
    Reindex();
    FilterRows();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QString& path : paths) {
        const int row = path.isEmpty() ? -1 : RowOf(path);
        to << (row >= 0 ? index(row) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void PaletteModel::SetFilter(const QString& text) {
    filterText_ = text.trimmed();
    SearchQuery query(text);
    if (query == query_) return;
    query_ = std::move(query);
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (query_.Matches(items_[i].search)) rows.push_back(i);
    if (rows != rows_) Relayout([] {});
}

void PaletteModel::SetThumbnailSize(int pixels) {
    if (pixels == thumbnailSize_) return;
    thumbnailSize_ = pixels;
    loader_->SetSize(pixels);
    thumbnails_.clear();
    pending_.clear();
    for (auto& item : items_) item.imageFailed = false;
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

QString PaletteModel::PathAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return items_[rows_[row]].path;
}

int PaletteModel::RowOf(const QString& path) const {
    const auto it = indexOfPath_.constFind(path);
    return it == indexOfPath_.cend() ? -1 : rowOf_[*it];
}

QPixmap PaletteModel::ThumbnailAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const QPixmap* pixmap = thumbnails_.object(items_[rows_[row]].path);
    return pixmap ? *pixmap : QPixmap();
}

int PaletteModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QString PaletteModel::Label(const Item& item) const {
    return item.nameKnown && !item.name.isEmpty() ? item.name : item.stem;
}

QVariant PaletteModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Item& item = items_[rows_[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
        return Label(item);
    case Qt::ToolTipRole: {
        QString tip = Label(item) + "\n" + item.path;
        const QString& error = item.readError.isEmpty() ? item.imageError : item.readError;
        if (!error.isEmpty()) tip += "\n" + error;
        return tip;
    }
    case PathRole:
        return item.path;
    case Qt::DecorationRole:
        if (const QPixmap* pixmap = thumbnails_.object(item.path)) return *pixmap;
        if (!item.imageFailed && item.readError.isEmpty() && !pending_.contains(item.path)) {
            pending_.insert(item.path);
            loader_->Request(ThumbnailRequest{item.imageSerial, kind_, item.path});
        }
        return {};
    case StateRole:
        if (thumbnails_.contains(item.path)) return Ready;
        return item.imageFailed || !item.readError.isEmpty() ? Broken : Loading;
    default:
        return {};
    }
}

void PaletteModel::DeliverImages(std::vector<ThumbnailResult> results) {
    for (auto& r : results) {
        const auto found = indexOfPath_.constFind(r.path);
        if (found == indexOfPath_.cend()) continue;
        Item& item = items_[*found];
        if (item.imageSerial != r.serial) continue;
        pending_.remove(r.path);
        item.imageError = r.error;
        if (r.image.isNull()) item.imageFailed = true;
        else thumbnails_.insert(r.path, new QPixmap(QPixmap::fromImage(r.image)));
        const int row = rowOf_[*found];
        if (row >= 0) emit dataChanged(index(row), index(row));
    }
}

void PaletteModel::DeliverTexts(std::vector<CatalogResult> results) {
    std::vector<int> changedRows;
    bool searchChanged = false;
    for (auto& r : results) {
        const auto found = indexOfPath_.constFind(r.path);
        if (found == indexOfPath_.cend()) continue;
        Item& item = items_[*found];
        if (item.serial != r.serial) continue;
        if (!item.nameKnown) --unread_;
        item.nameKnown = true;
        item.stamp = r.entry.stamp;
        item.name = r.entry.name;
        item.readError = r.entry.readable ? QString() : r.entry.error;
        if (item.search != r.entry.search) {
            item.search = std::move(r.entry.search);
            searchChanged = true;
        }
        if (rowOf_[*found] >= 0) changedRows.push_back(rowOf_[*found]);
    }
    if (searchChanged && !query_.Empty()) {
        std::vector<int> rows;
        for (int i = 0; i < static_cast<int>(items_.size()); ++i)
            if (query_.Matches(items_[i].search)) rows.push_back(i);
        if (rows != rows_) {
            Relayout([] {});
            return;
        }
    }
    if (changedRows.size() <= kSmallBatch) {
        for (const int row : changedRows) emit dataChanged(index(row), index(row));
    } else if (!rows_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    }
}

void PaletteModel::FolderChanged(int folder, const QStringList& names, bool everything) {
    if (folder == 1) previewsChanged_ = true;
    else if (everything) changedEverything_ = true;
    else
        for (const QString& name : names) changedNames_.insert(name);
    if (!settle_.isActive()) settle_.start();
}

void PaletteModel::ForgetThumbnail(Item& item) {
    thumbnails_.remove(item.path);
    pending_.remove(item.path);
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
    QSet<QString> names = std::exchange(changedNames_, {});
    if (std::exchange(changedEverything_, false)) {
        // The folder itself may be gone or back: every file of it and every item is looked at.
        std::error_code ec;
        const fs::path dir(itemFolder_.toStdString());
        const bool found = fs::is_directory(dir, ec);
        if (found != folderFound_) {
            // Gone or back as a whole: read it as at the start.
            QString library = itemFolder_;
            if (kind_ == ItemKind::Texture) library = QFileInfo(itemFolder_).path();
            Scan(library);
            return;
        }
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.insert(QString::fromStdString(it->path().filename().string()));
        for (const Item& item : items_) names.insert(item.path.mid(item.path.lastIndexOf('/') + 1));
    }
    if (names.isEmpty() || !folderFound_) return;

    const QString prefix = itemFolder_.endsWith(QLatin1Char('/')) ? itemFolder_ : itemFolder_ + '/';
    QSet<QString> removed;
    std::vector<Item> added;
    std::vector<CatalogRequest> reread;
    for (const QString& name : names) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) ||
            !IsPaletteFile(kind_, name.toStdString()))
            continue;
        const QString path = prefix + name;
        const FileStamp stamp = StampOf(path.toStdString());
        const auto found = indexOfPath_.constFind(path);
        if (found == indexOfPath_.cend()) {
            if (stamp.size < 0) continue;
            Item item = NewItem(path, QFileInfo(name).completeBaseName());
            item.stamp = stamp;
            reread.push_back(CatalogRequest{item.serial, path});
            added.push_back(std::move(item));
        } else if (stamp.size < 0) {
            removed.insert(path);
        } else if (stamp != items_[*found].stamp) {
            Item& item = items_[*found];
            item.stamp = stamp;
            item.serial = nextSerial_++;
            ForgetThumbnail(item);
            reread.push_back(CatalogRequest{item.serial, path});
            const int row = rowOf_[*found];
            if (row >= 0) emit dataChanged(index(row), index(row));
        }
    }
    if (!removed.isEmpty() || !added.empty()) {
        Relayout([&] {
            for (const QString& path : removed) {
                thumbnails_.remove(path);
                pending_.remove(path);
            }
            std::erase_if(items_, [&](const Item& item) { return removed.contains(item.path); });
            for (Item& item : added) {
                const auto at = std::lower_bound(
                    items_.begin(), items_.end(), item.stem,
                    [](const Item& a, const QString& stem) { return ByName(a.stem, stem); });
                items_.insert(at, std::move(item));
            }
        });
    }
    if (catalog_) catalog_->Reread(std::move(reread));
}

} // namespace corvane
