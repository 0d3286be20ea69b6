// The palette as a tool on its library: a material's details, and the files of its folders
// kept in step with what the palette's own windows write.
#include "Palette.h"

#include "DetailsWindow.h"
#include "PaletteGrid.h"
#include "PaletteModel.h"

#include "LibraryFiles.h"
#include "Trash.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace corvane {

// For an activated item, a set open hook takes the path for any kind of item; without a hook only
// a material opens its details, and an index without a path does nothing.
void PaletteWidget::Activate(const QModelIndex& index) {
    const QString path = index.data(PaletteModel::PathRole).toString();
    if (path.isEmpty()) return;
    if (openHook_) {
        CallOpenHook(path);
        return;
    }
    if (CurrentKind() == ItemKind::Material) OpenDetails(path);
}

// A path counts as writable when its folder may be written and the file, if it exists, may be too.
// A path not yet made only needs its folder, so the place for a new file can be checked the same
// way.
bool PaletteWidget::CanWrite(const QString& path) const {
    const QFileInfo file(path);
    return QFileInfo(file.absolutePath()).isWritable() && (!file.exists() || file.isWritable());
}

// details_ holds guarded pointers, which turn null when their window is deleted, so only live
// windows are returned.
std::vector<DetailsWindow*> PaletteWidget::OpenDetailsWindows() const {
    std::vector<DetailsWindow*> open;
    for (const auto& window : details_)
        if (window) open.push_back(window);
    return open;
}

DetailsWindow* PaletteWidget::OpenDetails(const QString& path) {
    // Windows deleted since the last call are dropped first, so the loop below can use each
    // pointer without a null check.
    std::erase_if(details_, [](const QPointer<DetailsWindow>& w) { return w.isNull(); });
    // There is one window per path: asking again raises the existing window.
    for (const auto& window : details_) {
        if (window->Path() == path) {
            window->show();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    bool known = false;
    // Only a path listed by a model of the first tab gets a window, so any other path returns
    // null.
    for (const PaletteModel* model : lists_[0].models) known |= model->RowOf(path) >= 0;
    if (!known) return nullptr;
    // The window opens read-only when the path may not be written, and each save it reports is
    // passed to the models at once through FileChanged.
    auto* window = new DetailsWindow(
        path, !CanWrite(path), this, [this](const QString& saved) { FileChanged(saved); },
        [this](const QString& locked) {
            // A copy of the locked material goes into the first writable folder, is selected once
            // listed and opens in its own window; a missing folder or a failed copy shows a
            // warning instead.
            const QString folder = WritableFolder();
            std::string copy, error;
            if (folder.isEmpty() || !DuplicateMaterial(locked.toStdString(), folder.toStdString(), copy, error))
                return ShowProblem(QStringLiteral("No copy was made"),
                                   folder.isEmpty() ? "no folder of the palette may be written" : error);
            SelectWhenListed(QString::fromStdString(copy));
            OpenDetails(QString::fromStdString(copy));
        });
    details_.emplace_back(window);
    // The palette filters the events of its top-level window only when the new window has a parent
    // and the palette is not itself a top-level window.
    if (window->parentWidget() && this->window() != this) this->window()->installEventFilter(this);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Each open window is asked to close, and the first refusal returns false; the windows before it
// stay closed.
bool PaletteWidget::CloseDetails() {
    for (const auto& window : details_)
        if (window && !window->close()) return false;
    return true;
}

// The path is offered to every model of every tab, and each model ignores paths outside its own
// folder.
void PaletteWidget::FileChanged(const QString& path) {
    for (const Tab& tab : lists_)
        for (PaletteModel* model : tab.models) model->FileChanged(path);
}

} // namespace corvane

// ---- the menu and the keys ----------------------------------------------------------------

namespace corvane {

namespace {

// These are the kinds offered under New Material, each passed by name to NewMaterialFile.
const char* const kNewKinds[] = {"plastic", "matte", "metal", "metallic-roughness"};

} // namespace

// The first folder, in the order of folders_, that exists as a directory and may be written; empty
// when there is none, which callers treat as nothing being writable.
QString PaletteWidget::WritableFolder() const {
    for (const QString& folder : folders_)
        if (QFileInfo(folder).isDir() && QFileInfo(folder).isWritable()) return folder;
    return {};
}

// Every failure in this file is reported through this one warning, with the action and its reason
// joined by a colon.
void PaletteWidget::ShowProblem(const QString& what, const std::string& reason) {
    QMessageBox::warning(this, QStringLiteral("Material library"),
                         QStringLiteral("%1: %2").arg(what, QString::fromStdString(reason)));
}

// The models are told of the path at once, so a new or renamed file is listed before the folder
// watch reports it. When the path shows in the current tab it is selected and scrolled to;
// otherwise it stays in selectWhenListed_.
void PaletteWidget::SelectWhenListed(const QString& path) {
    FileChanged(path);
    selectWhenListed_ = path;
    const QAbstractItemModel* shown = CurrentTab().shown;
    // The shown rows are searched one by one for the path.
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex index = shown->index(row, 0);
        if (index.data(PaletteModel::PathRole).toString() == path) {
            view_->setCurrentIndex(index);
            view_->scrollTo(index);
            selectWhenListed_.clear();
            return;
        }
    }
}

// Keys act only on a selected material; the method returns false for any other state or key, and
// true once an action has run.
bool PaletteWidget::ManageKey(QKeyEvent* key) {
    if (CurrentKind() != ItemKind::Material || !view_->currentIndex().isValid()) return false;
    // Modifiers must match exactly, so Shift+Delete and Ctrl+F2 are not taken.
    if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) RenameCurrent();
    else if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) TrashCurrent();
    else if (key->key() == Qt::Key_D && key->modifiers() == Qt::ControlModifier) DuplicateCurrent();
    else if (key->matches(QKeySequence::Copy)) CopyCurrentPath();
    else return false;
    return true;
}

void PaletteWidget::ShowMenu(const QPoint& at) {
    // A right-click on an item makes it current first, so every action below works on that item.
    const QModelIndex index = view_->indexAt(at);
    if (index.isValid()) view_->setCurrentIndex(index);
    const bool material = index.isValid() && CurrentKind() == ItemKind::Material;
    // Rename and Trash need the file itself to be writable, while Duplicate and New Material only
    // need some writable folder.
    const bool writable = material && CanWrite(SelectedFile());
    // Not a child of the palette: the host may release the palette while the menu is open,
    // and a child would then be deleted twice.
    QMenu menu;
    if (material) {
        menu.addAction(QStringLiteral("Details"), QKeySequence(Qt::Key_Return), this,
                       [this, index] { OpenDetails(index.data(PaletteModel::PathRole).toString()); });
        menu.addAction(QStringLiteral("Rename..."), QKeySequence(Qt::Key_F2), this, [this] { RenameCurrent(); })
            ->setEnabled(writable);
        menu.addAction(QStringLiteral("Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                       [this] { DuplicateCurrent(); })
            ->setEnabled(!WritableFolder().isEmpty());
        menu.addAction(QStringLiteral("Move to Trash"), QKeySequence(Qt::Key_Delete), this,
                       [this] { TrashCurrent(); })
            ->setEnabled(writable);
        menu.addSeparator();
    }
    if (index.isValid()) {
        menu.addAction(QStringLiteral("Show in File Manager"), this, [this] { ShowCurrentInFileManager(); });
        menu.addAction(QStringLiteral("Copy Path"), QKeySequence::Copy, this, [this] { CopyCurrentPath(); });
        menu.addSeparator();
    }
    // Export is enabled whenever the first tab shows any row, whichever tab is current.
    menu.addAction(QStringLiteral("Export..."), this, [this] { ExportCurrent(); })
        ->setEnabled(lists_[0].shown->rowCount() > 0);
    QMenu* make = menu.addMenu(QStringLiteral("New Material"));
    make->setEnabled(!WritableFolder().isEmpty());
    for (const char* kind : kNewKinds)
        make->addAction(QString::fromLatin1(kind), this, [this, kind] { NewMaterialOf(QString::fromLatin1(kind)); });
    // exec blocks until the menu closes, so the menu on the stack outlives every action it
    // triggers.
    menu.exec(view_->viewport()->mapToGlobal(at));
}

void PaletteWidget::RenameCurrent() {
    const QString path = SelectedFile();
    // The method quietly does nothing for a file that may not be written; the menu has already
    // disabled the action in that case.
    if (path.isEmpty() || !CanWrite(path)) return;
    const QString shown = view_->currentIndex().data(Qt::DisplayRole).toString();
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Rename material"), QStringLiteral("Name:"),
                                               QLineEdit::Normal, shown, &ok);
    // The dialog starts from the shown name, which may be the material's name rather than its
    // file's. Cancel, a blank name, or the same name after trimming leaves the file alone.
    if (!ok || name.trimmed().isEmpty() || name.trimmed() == shown) return;
    std::string newPath, error;
    if (!RenameMaterial(path.toStdString(), name.trimmed().toStdString(), newPath, error))
        return ShowProblem(QStringLiteral("\"%1\" was not renamed").arg(shown), error);
    // The old path is reported so its item goes, and the new one is reported and selected by
    // SelectWhenListed.
    FileChanged(path);
    SelectWhenListed(QString::fromStdString(newPath));
}

void PaletteWidget::DuplicateCurrent() {
    const QString path = SelectedFile();
    if (path.isEmpty()) return;
    // Beside the original when its folder may be written, else into the first that may.
    const QString folder = CanWrite(path) ? QFileInfo(path).absolutePath() : WritableFolder();
    if (folder.isEmpty())
        return ShowProblem(QStringLiteral("No copy was made"), "no folder of the palette may be written");
    std::string newPath, error;
    if (!DuplicateMaterial(path.toStdString(), folder.toStdString(), newPath, error))
        return ShowProblem(QStringLiteral("No copy was made"), error);
    SelectWhenListed(QString::fromStdString(newPath));
}

void PaletteWidget::TrashCurrent() {
    const QString path = SelectedFile();
    if (path.isEmpty() || !CanWrite(path)) return;
    // An open details window for the file is closed first, and if it refuses, nothing is trashed.
    for (const auto& window : details_)
        if (window && window->Path() == path && !window->close()) return;
    std::string error;
    // Every file of the material is trashed together. On failure the warning names the file, and
    // the models are not told.
    const std::vector<std::string> files = FilesOfMaterial(path.toStdString());
    if (!MoveToTrash(files, error))
        return ShowProblem(QStringLiteral("\"%1\" stays").arg(QFileInfo(path).fileName()), error);
    // The path is reported at once, so the item leaves the grid without waiting for the folder
    // watch.
    FileChanged(path);
}

void PaletteWidget::ShowCurrentInFileManager() {
    const QString path = SelectedFile();
    if (path.isEmpty()) return;
    // The containing folder is opened, not the file itself.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
        ShowProblem(QStringLiteral("The folder was not shown"), "no file manager could be started");
}

void PaletteWidget::CopyCurrentPath() {
    const QString path = SelectedFile();
    if (!path.isEmpty()) QGuiApplication::clipboard()->setText(path);
}

void PaletteWidget::NewMaterialOf(const QString& renderClass) {
    // A new material always goes into the first writable folder; it is selected and its details
    // are opened.
    const QString folder = WritableFolder();
    std::string newPath, error;
    if (folder.isEmpty() || !NewMaterialFile(folder.toStdString(), renderClass.toStdString(), newPath, error))
        return ShowProblem(QStringLiteral("No new material was made"),
                           folder.isEmpty() ? "no folder of the palette may be written" : error);
    SelectWhenListed(QString::fromStdString(newPath));
    OpenDetails(QString::fromStdString(newPath));
}

} // namespace corvane
