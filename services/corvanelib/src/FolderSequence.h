// The items of several library folders in one list for the palette's grid: each folder's
// model in turn, the items of a folder that may not be written marked read-only.
#pragma once

#include <QAbstractListModel>
#include <QModelIndexList>
#include <QPersistentModelIndex>

#include <utility>
#include <vector>

namespace corvane {

class PaletteModel;

class FolderSequence : public QAbstractListModel {
public:
    explicit FolderSequence(QObject* parent);

    // Appends a folder's model (not owned; it must outlive the sequence).
    void Add(PaletteModel* model, bool readOnly);

    int rowCount(const QModelIndex& parent = {}) const override;
    // What the folder's model gives, and kReadOnlyRole; a read-only item's tip says so.
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Part {
        PaletteModel* model;
        bool readOnly;
    };
    // The part a row of the list is in and the row in its model; {-1, -1} past the end.
    std::pair<int, int> Locate(int row) const;
    // The list's row of the first row of a part.
    int Offset(int part) const;
    void LayoutAboutToChange();
    void LayoutChanged();

    std::vector<Part> parts_;
    // While a model's layout changes: the list's persistent indexes (the view's current
    // item, its selection) and the same items held in their models.
    QModelIndexList from_;
    std::vector<std::pair<int, QPersistentModelIndex>> held_;
};

} // namespace corvane
