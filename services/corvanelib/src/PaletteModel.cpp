#include "PaletteModel.h"

#include "Material.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Thumbnails kept in memory per tab; the rest are read again when they come into view.
constexpr int kCachedThumbnails = 2000;

bool HasExtension(const std::string& name, std::initializer_list<std::string_view> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

} // namespace

bool IsPaletteFile(ItemKind kind, const std::string& fileName) {
    return kind == ItemKind::Material ? HasExtension(fileName, {kMaterialExtension})
                                      : HasExtension(fileName, {".png", ".jpg", ".jpeg", ".bmp"});
}

PaletteModel::PaletteModel(ItemKind kind, QObject* parent)
    : QAbstractListModel(parent), kind_(kind), thumbnails_(kCachedThumbnails) {
    loader_ = std::make_unique<ThumbnailLoader>(
        this, [this](std::vector<ThumbnailResult> results) { Deliver(std::move(results)); });
}

PaletteModel::~PaletteModel() { loader_.reset(); }

PaletteModel::Item PaletteModel::NewItem(const QString& path, const QString& stem) {
    Item item;
    item.path = path;
    item.stem = stem;
    item.serial = nextSerial_++;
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

    fs::path dir = fs::path(libraryFolder.toStdString());
    if (kind_ == ItemKind::Texture) dir /= kTextureFolder;
    dir = dir.lexically_normal();
    itemFolder_ = QString::fromStdString(dir.string());
    while (itemFolder_.size() > 1 && itemFolder_.endsWith(QLatin1Char('/'))) itemFolder_.chop(1);
    std::error_code ec;
    folderFound_ = fs::is_directory(dir, ec);
    if (folderFound_) {
        const QString prefix = itemFolder_.endsWith(QLatin1Char('/')) ? itemFolder_
                                                                       : itemFolder_ + '/';
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const auto& entry = *it;
            std::error_code typeError;
            if (!entry.is_regular_file(typeError)) continue;
            const std::string name = entry.path().filename().string();
            if (!IsPaletteFile(kind_, name)) continue;
            items_.push_back(NewItem(prefix + QString::fromStdString(name),
                                     QString::fromStdString(entry.path().stem().string())));
        }
    }
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        const int c = a.stem.compare(b.stem, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.stem < b.stem;
    });
    Reindex();
    rows_.clear();
    rowOf_.assign(items_.size(), -1);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        if (!query_.Matches(items_[i].search)) continue;
        rowOf_[i] = static_cast<int>(rows_.size());
        rows_.push_back(i);
    }
    unread_ = kind_ == ItemKind::Material ? static_cast<int>(items_.size()) : 0;
    endResetModel();

    // Names and texts of every material, read in the background so that the search knows them.
    if (kind_ == ItemKind::Material) {
        std::vector<ThumbnailRequest> names;
        names.reserve(items_.size());
        for (const Item& item : items_)
            names.push_back(ThumbnailRequest{item.serial, kind_, item.path, false});
        loader_->RequestNames(std::move(names));
    }
}

void PaletteModel::Reindex() {
    indexOfPath_.clear();
    indexOfPath_.reserve(static_cast<qsizetype>(items_.size()));
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) indexOfPath_.insert(items_[i].path, i);
}

void PaletteModel::ApplyFilter() {
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (query_.Matches(items_[i].search)) rows.push_back(i);
    if (rows == rows_) return;
    // A change of layout, not a reset, so that the view keeps its current item.
    emit layoutAboutToBeChanged();
    const std::vector<int> before = std::exchange(rows_, std::move(rows));
    rowOf_.assign(items_.size(), -1);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) rowOf_[rows_[r]] = r;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        const int row = old.row() >= 0 && old.row() < static_cast<int>(before.size())
                            ? rowOf_[before[old.row()]]
                            : -1;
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
    ApplyFilter();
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
            loader_->Request(ThumbnailRequest{item.serial, kind_, item.path, true});
        }
        return {};
    case StateRole:
        if (thumbnails_.contains(item.path)) return Ready;
        return item.imageFailed || !item.readError.isEmpty() ? Broken : Loading;
    default:
        return {};
    }
}

void PaletteModel::Deliver(std::vector<ThumbnailResult> results) {
    bool textsChanged = false;
    for (auto& r : results) {
        const auto found = indexOfPath_.constFind(r.path);
        if (found == indexOfPath_.cend()) continue;
        const int i = *found;
        Item& item = items_[i];
        if (item.serial != r.serial) continue;
        if (kind_ == ItemKind::Material && (!item.nameKnown || item.name != r.name ||
                                            item.readError != r.readError)) {
            if (!item.nameKnown) --unread_;
            item.name = r.name;
            item.nameKnown = true;
            item.readError = r.readError;
            if (!r.search.isEmpty()) item.search = r.search;
            textsChanged = true;
        }
        if (r.hasImage) {
            pending_.remove(r.path);
            item.imageError = r.imageError;
            if (r.image.isNull()) item.imageFailed = true;
            else thumbnails_.insert(r.path, new QPixmap(QPixmap::fromImage(r.image)));
        }
        const int row = rowOf_[i];
        if (row >= 0 && (r.hasImage || results.size() == 1)) emit dataChanged(index(row), index(row));
    }
    if (textsChanged) {
        if (!query_.Empty()) ApplyFilter();
        else if (results.size() > 1 && !rows_.empty())
            emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                             {Qt::DisplayRole, Qt::ToolTipRole, StateRole});
    }
}

} // namespace corvane
