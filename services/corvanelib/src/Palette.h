// The palette window: tabs of materials and textures shown as a grid of thumbnails, a
// search field, and a drag that the palette tracks itself and reports through the hooks.
// It shows one library folder, or several in turn, each folder's items after those of the
// folder before it.
#pragma once

#include "CorvaneLib.h"
#include "ThumbnailLoader.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractItemModel;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QTabBar;

namespace corvane {

class DetailsWindow;
class DragFeedback;
class PaletteGrid;
class PaletteModel;

class PaletteWidget : public QWidget {
public:
    // folders: at least one.
    explicit PaletteWidget(const QStringList& folders);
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
    // Whether the search knows the texts of every material.
    bool SearchReady() const;
    // The folders shown, one a line.
    QString Folder() const { return folders_.join(QLatin1Char('\n')); }
    bool Dragging() const { return dragging_; }
    // Whether the host has placed the palette itself (SetBoundsRect).
    bool BoundsGiven() const { return boundsGiven_; }
    void SetBoundsGiven() { boundsGiven_ = true; }
    void Refresh();

    // The details window of a material file, opened or raised; null when the file is none of
    // the palette's materials.
    DetailsWindow* OpenDetails(const QString& path);
    // The details windows open now.
    std::vector<DetailsWindow*> OpenDetailsWindows() const;
    // What the menu and the keys do on the current material; each shows its failure in the
    // palette with its reason.
    void RenameCurrent();
    void DuplicateCurrent();
    void TrashCurrent();
    void ShowCurrentInFileManager();
    void CopyCurrentPath();
    void NewMaterialOf(const QString& renderClass);
    // Writes the current material, or every material shown, to a glTF file the user names.
    void ExportCurrent();
    // Imports glTF, GLB, texture-set folders and zip files into WritableFolder().
    void ImportFiles(const QStringList& files);
    // The files of a drop the palette imports; empty when it takes none of them.
    static QStringList ImportableFiles(const QMimeData* data);
    // The folder shown for new materials: the first one that may be written; "" for none.
    QString WritableFolder() const;
    // Makes the file's item current once the palette lists it.
    void SelectWhenListed(const QString& path);
    // Closes every details window, each asking about unsaved changes; false when one stays.
    bool CloseDetails();
    // Whether a file of the palette lies in a folder that may be written.
    bool CanWrite(const QString& path) const;
    // The palette shows what a file holds now, without waiting for the folder's watch.
    void FileChanged(const QString& path);

    // For the release entry: true when the palette is inside one of its hooks and will
    // delete itself once the hook returns; false when the caller may delete it now.
    bool DeferRelease();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What one tab shows: a model of each folder, and what the grid shows of them.
    struct Tab {
        std::vector<PaletteModel*> models; // in the order of the folders
        QAbstractItemModel* shown = nullptr; // the one model, or all of them in turn
    };
    const Tab& CurrentTab() const;
    ItemKind CurrentKind() const;
    void ShowTab(int index);
    void UpdateStatus();
    bool SearchKey(QKeyEvent* key);
    bool GridKey(QKeyEvent* key);
    void BeginDrag();
    void MoveDrag(const QPoint& global);
    void FinishDrag(const QPoint& global);
    void EndDrag();
    bool AskDragHook(const QPoint& global);
    void CallDropHook(const QPoint& global, const QString& path);
    void CallOpenHook(const QString& path);
    void AfterHook();
    // Double-click or Enter on an item: the open hook when one is registered, else the
    // material's details.
    void Activate(const QModelIndex& index);
    void ShowMenu(const QPoint& at);
    bool ManageKey(QKeyEvent* key);
    void ShowProblem(const QString& what, const std::string& reason);
    // A drag from outside over the grid; true when the event was the palette's.
    bool ImportEvent(QEvent* event);

    QStringList folders_;
    QTabBar* tabs_;
    QLineEdit* search_;
    PaletteGrid* view_;
    QLabel* status_;
    Tab lists_[2];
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
    DragFeedback* feedback_ = nullptr; // while dragging
    int hookDepth_ = 0;
    bool releasePending_ = false;
    std::vector<QPointer<DetailsWindow>> details_;
    QString selectWhenListed_;
    bool importing_ = false;
    QStringList dropFiles_; // of the drag from outside now over the grid
};

} // namespace corvane
