#include "FolderSequence.h"

#include "PaletteGrid.h"
#include "PaletteModel.h"

namespace corvane {

// A folder's model changes by a reset (a new listing) and by a change of layout, in which
// its number of rows may change too (a search, files that come and go). The sequence asks
// the models for their rows each time, so that it never holds a count of its own to go
// stale, and passes their changes on as its own.
FolderSequence::FolderSequence(QObject* parent) : QAbstractListModel(parent) {}

void FolderSequence::Add(PaletteModel* model, bool readOnly) {
    beginResetModel();
    const int part = static_cast<int>(parts_.size());
    parts_.push_back(Part{model, readOnly});
    endResetModel();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { LayoutAboutToChange(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { LayoutChanged(); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, part](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                const int offset = Offset(part);
                emit dataChanged(index(offset + first.row()), index(offset + last.row()), roles);
            });
}

int FolderSequence::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    int rows = 0;
    for (const Part& part : parts_) rows += part.model->rowCount();
    return rows;
}

std::pair<int, int> FolderSequence::Locate(int row) const {
    if (row < 0) return {-1, -1};
    for (int part = 0; part < static_cast<int>(parts_.size()); ++part) {
        const int rows = parts_[part].model->rowCount();
        if (row < rows) return {part, row};
        row -= rows;
    }
    return {-1, -1};
}

int FolderSequence::Offset(int part) const {
    int offset = 0;
    for (int i = 0; i < part; ++i) offset += parts_[i].model->rowCount();
    return offset;
}

QVariant FolderSequence::data(const QModelIndex& index, int role) const {
    const auto [part, row] = Locate(index.row());
    if (part < 0 || !index.isValid()) return {};
    if (role == kReadOnlyRole) return parts_[part].readOnly;
    const QVariant value = parts_[part].model->data(parts_[part].model->index(row), role);
    if (role == Qt::ToolTipRole && parts_[part].readOnly)
        return value.toString() + QStringLiteral("\n(read-only)");
    return value;
}

Qt::ItemFlags FolderSequence::flags(const QModelIndex& index) const {
    const auto [part, row] = Locate(index.row());
    if (part < 0 || !index.isValid()) return Qt::NoItemFlags;
    return parts_[part].model->flags(parts_[part].model->index(row));
}

void FolderSequence::LayoutAboutToChange() {
    emit layoutAboutToBeChanged();
    // Held in the models, which carry them over their own change.
    from_ = persistentIndexList();
    held_.clear();
    for (const QModelIndex& index : from_) {
        const auto [part, row] = Locate(index.row());
        held_.emplace_back(part, part < 0 ? QPersistentModelIndex()
                                          : QPersistentModelIndex(parts_[part].model->index(row)));
    }
}

void FolderSequence::LayoutChanged() {
    QModelIndexList to;
    to.reserve(from_.size());
    for (const auto& [part, held] : held_)
        to << (part >= 0 && held.isValid() ? index(Offset(part) + held.row()) : QModelIndex());
    changePersistentIndexList(from_, to);
    from_.clear();
    held_.clear();
    emit layoutChanged();
}

} // namespace corvane
