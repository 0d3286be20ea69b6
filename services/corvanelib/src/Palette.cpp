/*
 * Builds a palette of two tabs, materials and textures, each holding one PaletteModel per library
 * folder, and shows either that one model or a FolderSequence of all of them in a PaletteGrid,
 * with a search field that filters every model and a status line of counts. Drags are tracked by
 * hand: a left press on an item arms one, a move past the start-drag distance begins it and grabs
 * mouse and keyboard, each move asks the host's drag hook whether the point accepts, and an
 * accepted left release calls the drop hook. Every hook call raises hookDepth_, so a release asked
 * for inside a hook only hides the widget, and AfterHook deletes it once the outermost hook
 * returns. Exceptions thrown by hooks are printed to stderr and go no further.
 */
#include "Palette.h"

#include "DragFeedback.h"
#include "FolderSequence.h"
#include "PaletteGrid.h"
#include "PaletteModel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace corvane {

namespace {

// Index 0 is the materials tab and 1 the textures tab, the same order as lists_ and the tab bar;
// SetVisibleTab compares against these names ignoring case, and VisibleTab returns them.
constexpr const char* kTabNames[2] = {"material", "texture"};

// Used by the three hook callers, which catch every exception a host callback throws so that
// hookDepth_ and the drag state are restored after the call.
void ReportHookError(const char* hook, const char* what) {
    std::fprintf(stderr, "CorvaneLib: the %s hook raised an error: %s\n", hook, what);
}

} // namespace

// ---- PaletteWidget -----------------------------------------------------------------------

PaletteWidget::PaletteWidget(const QStringList& folders) : folders_(folders) {
    // A close then does not delete the widget; deletion is left to the release entry and to
    // AfterHook, which know whether a hook is still running.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The folders first: their workers start while the widgets are made.
    for (int tab = 0; tab < 2; ++tab) {
        for (const QString& folder : folders_) {
            // Tab 0 gets material models and tab 1 texture models, in the order of folders_, so
            // models[i] always belongs to folders_[i]; Refresh and UpdateStatus depend on that
            // pairing.
            auto* model = new PaletteModel(tab == 0 ? ItemKind::Material : ItemKind::Texture, this);
            model->StartScan(folder);
            lists_[tab].models.push_back(model);
        }
        if (lists_[tab].models.size() == 1) {
            lists_[tab].shown = lists_[tab].models.front();
        } else {
            // With several folders, each model is added together with a flag that is true when its
            // folder cannot be written.
            auto* sequence = new FolderSequence(this);
            for (size_t i = 0; i < lists_[tab].models.size(); ++i)
                sequence->Add(lists_[tab].models[i], !QFileInfo(folders_[int(i)]).isWritable());
            lists_[tab].shown = sequence;
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    tabs_ = new QTabBar(this);
    for (const char* name : kTabNames) tabs_->addTab(QString::fromLatin1(name));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(true);
    tabs_->setTabToolTip(0, QStringLiteral("The library's materials. Drag one onto a place "
                                           "that takes materials."));
    tabs_->setTabToolTip(1, QStringLiteral("The images of the library's textures folder. "
                                           "Places that take only materials, such as a "
                                           "material panel, refuse textures."));
    layout->addWidget(tabs_);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    view_ = new PaletteGrid(this);
    // The viewport filter sees the mouse, wheel and drop events behind dragging and importing; the
    // filters on the view and on the search field see their key presses.
    view_->viewport()->installEventFilter(this);
    view_->viewport()->setAcceptDrops(true); // files from the file manager, to import
    view_->installEventFilter(this);
    search_->installEventFilter(this);
    layout->addWidget(view_, 1);

    status_ = new QLabel(this);
    QFont small = status_->font();
    // One pixel smaller than the label's font and never under 9: pixel size 13 gives 12, 8 gives
    // 9, and a font sized in points (pixelSize -1) gives 11.
    small.setPixelSize(std::max(9, small.pixelSize() > 0 ? small.pixelSize() - 1 : 11));
    status_->setFont(small);
    status_->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(status_);

    for (const Tab& tab : lists_) {
        for (PaletteModel* model : tab.models) {
            model->FinishScan();
            // The status line is recomputed whenever any model of either tab resets or changes
            // layout, not only the one on show.
            connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateStatus(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { UpdateStatus(); });
        }
    }
    // SetThumbnailSize is the one place that pushes a size to both the grid and every model, so
    // the default goes through it too.
    SetThumbnailSize(kDefaultThumbnailSize);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { ShowTab(index); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The filter goes to the models of both tabs, so switching tabs keeps the same search;
        // UpdateStatus reads it back from the first model of the current tab.
        for (const Tab& tab : lists_)
            for (PaletteModel* model : tab.models) model->SetFilter(text);
        UpdateStatus();
    });
    connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { Activate(index); });
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowMenu(at); });
    // The grid has no model before this call, which sets the materials tab and the first status
    // text.
    ShowTab(0);
}

PaletteWidget::~PaletteWidget() {
    // Grabs, the override cursor and the feedback window are released before the child widgets are
    // destroyed.
    EndDrag();
    // An import or export still running is let finish (a minute at most), so that no
    // library is left half written; nothing of it reaches the palette any more.
    for (QProcess* process : findChildren<QProcess*>()) {
        // Disconnected first so that no signal of the process reaches the palette while it is
        // being destroyed; after 60000 ms of waiting the process is killed.
        process->disconnect();
        if (!process->waitForFinished(60000)) process->kill();
    }
}

void PaletteWidget::SetDragHook(void* user, CvnDragNotifyProc hook) {
    dragUser_ = user;
    dragHook_ = hook;
}
void PaletteWidget::SetDropHook(void* user, CvnDropNotifyProc hook) {
    dropUser_ = user;
    dropHook_ = hook;
}
void PaletteWidget::SetOpenHook(void* user, CvnOpenDocumentProc hook) {
    openUser_ = user;
    openHook_ = hook;
}

const PaletteWidget::Tab& PaletteWidget::CurrentTab() const {
    // Every index other than 1, including -1 when the bar has no current tab, maps to the
    // materials tab.
    return lists_[tabs_->currentIndex() == 1 ? 1 : 0];
}

// Every model of a tab was made with the same kind, and a tab has one model per folder, so front()
// exists as long as there is at least one folder.
ItemKind PaletteWidget::CurrentKind() const { return CurrentTab().models.front()->Kind(); }

void PaletteWidget::ShowTab(int index) {
    // A running drag is ended before the grid changes model, since dragPath_ and dragKind_ belong
    // to the tab it started on.
    EndDrag();
    QAbstractItemModel* shown = lists_[index == 1 ? 1 : 0].shown;
    // The model is set only when it differs, so showing the tab already shown keeps the current
    // item and the scroll position.
    if (view_->model() != shown) view_->setModel(shown);
    UpdateStatus();
}

bool PaletteWidget::SetVisibleTab(const QString& name) {
    for (int i = 0; i < 2; ++i) {
        if (name.compare(QLatin1String(kTabNames[i]), Qt::CaseInsensitive) == 0) {
            // setCurrentIndex reaches ShowTab through currentChanged only when the index changes;
            // the direct call covers a tab that is already current.
            tabs_->setCurrentIndex(i);
            ShowTab(i);
            return true;
        }
    }
    return false;
}

QString PaletteWidget::VisibleTab() const {
    return QString::fromLatin1(kTabNames[tabs_->currentIndex() == 1 ? 1 : 0]);
}

void PaletteWidget::SetSearchText(const QString& text) { search_->setText(text); }
QString PaletteWidget::SearchText() const { return search_->text(); }

bool PaletteWidget::SetThumbnailSize(int pixels) {
    // Sizes outside the limits are refused with nothing changed; the wheel handler clamps before
    // calling.
    if (pixels < kMinThumbnailSize || pixels > kMaxThumbnailSize) return false;
    thumbnailSize_ = pixels;
    view_->SetThumbnailSize(pixels);
    for (const Tab& tab : lists_)
        for (PaletteModel* model : tab.models) model->SetThumbnailSize(pixels);
    return true;
}

// Counts the rows of the model on show, so with a filter only the matches are counted, across
// every folder of the current tab.
int PaletteWidget::ItemCount() const { return CurrentTab().shown->rowCount(); }

bool PaletteWidget::SearchReady() const {
    // Only the material models of tab 0 are asked; true only when each of them reports ready.
    return std::all_of(lists_[0].models.begin(), lists_[0].models.end(),
                       [](const PaletteModel* model) { return model->SearchReady(); });
}

QString PaletteWidget::SelectedFile() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.data(PaletteModel::PathRole).toString() : QString();
}

void PaletteWidget::Refresh() {
    EndDrag();
    for (const Tab& tab : lists_)
        for (size_t i = 0; i < tab.models.size(); ++i) tab.models[i]->Scan(folders_[int(i)]);
    UpdateStatus();
}

void PaletteWidget::UpdateStatus() {
    const Tab& tab = CurrentTab();
    const bool materials = CurrentKind() == ItemKind::Material;
    const QString& filter = tab.models.front()->FilterText();
    const int shown = tab.shown->rowCount();
    // The grid's empty text appears only when a non-empty filter matches nothing; an empty folder
    // without a filter leaves the grid blank and the status line explains it.
    view_->SetEmptyText(shown == 0 && !filter.isEmpty()
                            ? QStringLiteral("No %1 matches \"%2\"")
                                  .arg(materials ? QStringLiteral("material")
                                                 : QStringLiteral("texture"),
                                       filter)
                            : QString());
    // The items of the folders there are; the first folder missing is named.
    int total = 0;
    // For folders A (found, 10 materials) and B (missing) with 4 shown, the text becomes "4 of 10
    // materials (no folder B)"; with no folder found it is "No folder A" alone, and for textures
    // the missing path includes kTextureFolder.
    bool found = false;
    QString missing;
    for (size_t i = 0; i < tab.models.size(); ++i) {
        if (tab.models[i]->FolderFound()) {
            found = true;
            total += tab.models[i]->TotalCount();
        } else if (missing.isEmpty()) {
            const QString& folder = folders_[int(i)];
            missing = QDir::toNativeSeparators(materials ? folder : folder + "/" + kTextureFolder);
        }
    }
    if (!found) {
        status_->setText(QStringLiteral("No folder %1").arg(missing));
        return;
    }
    const QString noun = materials ? QStringLiteral("materials") : QStringLiteral("textures");
    QString text = shown == total ? QStringLiteral("%1 %2").arg(total).arg(noun)
                                  : QStringLiteral("%1 of %2 %3").arg(shown).arg(total).arg(noun);
    if (!missing.isEmpty()) text += QStringLiteral(" (no folder %1)").arg(missing);
    status_->setText(text);
}

bool PaletteWidget::DeferRelease() {
    // Outside every hook the caller may delete the widget at once; inside one the widget is hidden
    // and flagged, eventFilter then ignores input, and AfterHook deletes it.
    if (hookDepth_ == 0) return false;
    releasePending_ = true;
    hide();
    return true;
}

void PaletteWidget::AfterHook() {
    // Only the outermost hook call sees depth 0; deleteLater is used because AskDragHook,
    // FinishDrag and eventFilter still run on this object after AfterHook returns.
    if (hookDepth_ == 0 && releasePending_) {
        EndDrag();
        deleteLater();
    }
}

bool PaletteWidget::SearchKey(QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Escape:
        // Escape in an empty field is not consumed, so it goes on to the usual handling.
        if (search_->text().isEmpty()) return false;
        search_->clear();
        return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown: {
        QAbstractItemModel* shown = CurrentTab().shown;
        // Down on an empty list is still consumed, so focus stays in the search field.
        if (shown->rowCount() == 0) return true;
        view_->setFocus(Qt::TabFocusReason);
        // The first item becomes current only when none is, so going back to the grid keeps the
        // earlier choice.
        if (!view_->currentIndex().isValid()) view_->setCurrentIndex(shown->index(0, 0));
        view_->scrollTo(view_->currentIndex());
        return true;
    }
    default:
        return false;
    }
}

bool PaletteWidget::GridKey(QKeyEvent* key) {
    // ManageKey gets each key first, ahead of Enter and Up.
    if (ManageKey(key)) return true;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers() == Qt::NoModifier && view_->currentIndex().isValid()) {
        Activate(view_->currentIndex());
        return true;
    }
    // Up from the first row goes back to the search field.
    if (key->key() != Qt::Key_Up || key->modifiers() != Qt::NoModifier) return false;
    const QModelIndex current = view_->currentIndex();
    const QModelIndex first = CurrentTab().shown->index(0, 0);
    // The current item lies on a lower row when its top is below the first item's top; Up from any
    // item of the first row, or with no current item, moves focus to the search field.
    if (current.isValid() &&
        view_->visualRect(current).top() > view_->visualRect(first).top())
        return false;
    search_->setFocus(Qt::TabFocusReason);
    return true;
}

bool PaletteWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only a close of the top-level window holding the palette, when the palette is not itself
    // that window.
    if (event->type() == QEvent::Close && watched == window() && watched != this) {
        // The window around the palette closes: details with unsaved changes ask first,
        // and a Cancel there keeps it open.
        if (!CloseDetails()) {
            event->ignore();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // After a deferred release the widget is hidden and waits to be deleted, so it handles no more
    // input.
    if (releasePending_) return QWidget::eventFilter(watched, event);
    // While dragging, the viewport holds the keyboard grab, and its KeyPress case below ends the
    // drag on Escape.
    if (event->type() == QEvent::KeyPress && !dragging_) {
        if (watched == search_ && SearchKey(static_cast<QKeyEvent*>(event))) return true;
        if (watched == view_ && GridKey(static_cast<QKeyEvent*>(event))) return true;
    }
    if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
    // Drags from outside are offered to the import handling before the palette's own drag logic
    // sees the event.
    if (ImportEvent(event)) return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press during a drag is swallowed; the drag ends only on a left release, Escape, hiding
        // or a tab change.
        if (dragging_) return true;
        armed_ = false;
        if (mouse->button() != Qt::LeftButton) break;
        const QModelIndex index = view_->indexAt(mouse->position().toPoint());
        if (!index.isValid()) break;
        // A drag begins only when a later move with the left button held lies at least
        // startDragDistance from this point by Manhattan length: with a distance of 10, a move by
        // (6, 5) gives 11 and starts it.
        armed_ = true;
        pressPoint_ = mouse->position().toPoint();
        dragPath_ = index.data(PaletteModel::PathRole).toString();
        dragKind_ = CurrentKind() == ItemKind::Material ? CVN_DRAG_MATERIAL : CVN_DRAG_TEXTURE;
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (dragging_) {
            MoveDrag(global);
            return true;
        }
        if (armed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressPoint_).manhattanLength() >=
                QApplication::startDragDistance()) {
            BeginDrag();
            MoveDrag(global);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        armed_ = false;
        if (dragging_) {
            // A release of another button during a drag is swallowed and the drag goes on.
            if (mouse->button() == Qt::LeftButton) FinishDrag(mouse->globalPosition().toPoint());
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (dragging_) {
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) EndDrag();
            return true;
        }
        break;
    case QEvent::Hide:
        // Hiding ends the drag so that no grab or override cursor is left behind.
        EndDrag();
        break;
    case QEvent::Wheel: {
        // Ctrl and the wheel: larger or smaller thumbnails, a step a notch.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) break;
        // Each wheel event moves the size by 16 pixels whatever its delta; the clamp keeps the
        // result within the limits, so SetThumbnailSize accepts it.
        const int step = wheel->angleDelta().y() > 0 ? 16 : -16;
        SetThumbnailSize(std::clamp(thumbnailSize_ + step, kMinThumbnailSize, kMaxThumbnailSize));
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PaletteWidget::BeginDrag() {
    dragging_ = true;
    armed_ = false;
    accepted_ = false;
    // A point no cursor reaches, so FinishDrag asks the hook when no move came before the release.
    lastPoint_ = QPoint(INT32_MIN, INT32_MIN);
    // Moves and keys outside the palette come here until the drag ends.
    view_->viewport()->grabMouse();
    view_->viewport()->grabKeyboard();
    // The cursor starts as forbidden; MoveDrag changes it to the copy cursor once the hook
    // accepts.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
    cursorSet_ = true;
    const bool material = dragKind_ == CVN_DRAG_MATERIAL;
    QPixmap thumbnail;
    // The thumbnail is taken from the first model of the tab that lists the dragged file; when
    // none does, the feedback shows an empty pixmap.
    for (const PaletteModel* model : CurrentTab().models) {
        const int row = model->RowOf(dragPath_);
        if (row >= 0) {
            thumbnail = model->ThumbnailAt(row);
            break;
        }
    }
    // Owned by the palette and deleted in EndDrag.
    feedback_ = new DragFeedback(thumbnail,
                                 material ? QStringLiteral("Can't drop here")
                                          : QStringLiteral("Textures can't be dropped here"));
}

void PaletteWidget::MoveDrag(const QPoint& global) {
    const bool accepted = AskDragHook(global);
    // The hook may have ended the drag, for example through a release that hid the widget.
    if (!dragging_) return; // ended inside the hook
    // The cursor changes only when acceptance flips, and only while this palette holds an override
    // cursor.
    if (accepted != accepted_ && cursorSet_)
        QGuiApplication::changeOverrideCursor(QCursor(accepted ? Qt::DragCopyCursor : Qt::ForbiddenCursor));
    accepted_ = accepted;
    if (feedback_) feedback_->Follow(global, accepted);
}

void PaletteWidget::FinishDrag(const QPoint& global) {
    // The release may come without a move to its point: ask once more there.
    const bool accepted = global == lastPoint_ ? accepted_ : AskDragHook(global);
    const QString path = dragPath_;
    // Read before EndDrag: the drop hook runs only when the drag survived the last hook call,
    // after grabs and cursor are released, and never after a deferred release.
    const bool stillDragging = dragging_;
    EndDrag();
    if (stillDragging && accepted && !releasePending_) CallDropHook(global, path);
}

void PaletteWidget::EndDrag() {
    armed_ = false;
    // With no drag only armed_ is cleared, so the destructor, ShowTab, Refresh and the Hide case
    // may all call it.
    if (!dragging_) return;
    dragging_ = false;
    accepted_ = false;
    QWidget* viewport = view_->viewport();
    // Releases only the grabs the viewport still holds.
    if (QWidget::mouseGrabber() == viewport) viewport->releaseMouse();
    if (QWidget::keyboardGrabber() == viewport) viewport->releaseKeyboard();
    if (cursorSet_) {
        QGuiApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    // feedback_ is null before the delete runs, so a second EndDrag or a later MoveDrag never
    // reaches a deleted window.
    delete std::exchange(feedback_, nullptr);
}

bool PaletteWidget::AskDragHook(const QPoint& global) {
    lastPoint_ = global;
    // Without a hook every point refuses, and lastPoint_ is still updated.
    if (!dragHook_) return false;
    uint8_t accept = 0;
    // The raised depth makes a release entry called from inside the hook defer instead of deleting
    // the widget.
    ++hookDepth_;
    try {
        dragHook_(dragUser_, global.x(), global.y(), dragKind_, &accept);
    } catch (const std::exception& e) {
        ReportHookError("drag", e.what());
        accept = 0;
    } catch (...) {
        ReportHookError("drag", "unknown error");
        accept = 0;
    }
    --hookDepth_;
    AfterHook();
    // Once a release has been asked for, the point counts as refused whatever the hook answered.
    return accept != 0 && !releasePending_;
}

void PaletteWidget::CallDropHook(const QPoint& global, const QString& path) {
    if (!dropHook_) return;
    // The UTF-8 bytes stay alive until after the hook returns, so the pointer the host gets is
    // valid for the call.
    const QByteArray file = path.toUtf8();
    ++hookDepth_;
    try {
        dropHook_(dropUser_, global.x(), global.y(), file.constData());
    } catch (const std::exception& e) {
        ReportHookError("drop", e.what());
    } catch (...) {
        ReportHookError("drop", "unknown error");
    }
    --hookDepth_;
    AfterHook();
}

void PaletteWidget::CallOpenHook(const QString& path) {
    // An empty path reaches no hook.
    if (!openHook_ || path.isEmpty()) return;
    const QByteArray file = path.toUtf8();
    ++hookDepth_;
    try {
        openHook_(openUser_, file.constData());
    } catch (const std::exception& e) {
        ReportHookError("open document", e.what());
    } catch (...) {
        ReportHookError("open document", "unknown error");
    }
    --hookDepth_;
    AfterHook();
}

} // namespace corvane
