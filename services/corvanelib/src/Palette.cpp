#include "Palette.h"

#include "Material.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTabNames[2] = {"material", "texture"};
constexpr const char* kTextureFolder = "textures";
// Thumbnails kept in memory per tab; the rest are read again when they come into view.
constexpr int kCachedThumbnails = 2000;

bool HasExtension(const std::string& name, std::initializer_list<std::string_view> extensions) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

void ReportHookError(const char* hook, const char* what) {
    std::fprintf(stderr, "CorvaneLib: the %s hook raised an error: %s\n", hook, what);
}

} // namespace

// ---- PaletteModel ------------------------------------------------------------------------

PaletteModel::PaletteModel(ItemKind kind, QObject* parent)
    : QAbstractListModel(parent), kind_(kind), thumbnails_(kCachedThumbnails) {
    loader_ = std::make_unique<ThumbnailLoader>(
        this, [this](std::vector<ThumbnailResult> results) { Deliver(std::move(results)); });
}

PaletteModel::~PaletteModel() { loader_.reset(); }

void PaletteModel::Scan(const QString& folder) {
    beginResetModel();
    ++generation_;
    loader_->Clear();
    items_.clear();
    thumbnails_.clear();
    pending_.clear();

    fs::path dir = fs::path(folder.toStdString());
    if (kind_ == ItemKind::Texture) dir /= kTextureFolder;
    std::error_code ec;
    folderFound_ = fs::is_directory(dir, ec);
    if (folderFound_) {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const auto& entry = *it;
            std::error_code typeError;
            if (!entry.is_regular_file(typeError)) continue;
            const std::string name = entry.path().filename().string();
            const bool wanted = kind_ == ItemKind::Material
                                    ? HasExtension(name, {kMaterialExtension})
                                    : HasExtension(name, {".png", ".jpg", ".jpeg", ".bmp"});
            if (!wanted) continue;
            Item item;
            item.path = QString::fromStdString(entry.path().lexically_normal().string());
            item.stem = QString::fromStdString(entry.path().stem().string());
            if (kind_ == ItemKind::Texture) {
                item.name = item.stem;
                item.nameKnown = true;
            }
            items_.push_back(std::move(item));
        }
    }
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        const int c = a.stem.compare(b.stem, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.stem < b.stem;
    });
    rows_.clear();
    rowOf_.assign(items_.size(), -1);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        if (!Matches(items_[i])) continue;
        rowOf_[i] = static_cast<int>(rows_.size());
        rows_.push_back(i);
    }
    endResetModel();

    // Names of every material, read in the background so that the search knows them.
    if (kind_ == ItemKind::Material) {
        std::vector<ThumbnailRequest> names;
        names.reserve(items_.size());
        for (int i = 0; i < static_cast<int>(items_.size()); ++i)
            names.push_back(ThumbnailRequest{generation_, i, kind_, items_[i].path, false});
        loader_->RequestNames(std::move(names));
    }
}

bool PaletteModel::Matches(const Item& item) const {
    if (filter_.isEmpty()) return true;
    return item.stem.contains(filter_, Qt::CaseInsensitive) ||
           (item.nameKnown && item.name.contains(filter_, Qt::CaseInsensitive));
}

void PaletteModel::ApplyFilter() {
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (Matches(items_[i])) rows.push_back(i);
    if (rows == rows_) return;
    beginResetModel();
    rows_ = std::move(rows);
    rowOf_.assign(items_.size(), -1);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) rowOf_[rows_[r]] = r;
    endResetModel();
}

void PaletteModel::SetFilter(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == filter_) return;
    filter_ = trimmed;
    ApplyFilter();
}

void PaletteModel::SetThumbnailSize(int pixels) {
    if (pixels == thumbnailSize_) return;
    thumbnailSize_ = pixels;
    loader_->SetSize(pixels);
    thumbnails_.clear();
    pending_.clear();
    for (auto& item : items_) item.broken = false;
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

QString PaletteModel::PathAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return items_[rows_[row]].path;
}

int PaletteModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QString PaletteModel::Label(const Item& item) const {
    return item.nameKnown && !item.name.isEmpty() ? item.name : item.stem;
}

QVariant PaletteModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const int i = rows_[index.row()];
    const Item& item = items_[i];
    switch (role) {
    case Qt::DisplayRole:
        return Label(item);
    case Qt::ToolTipRole:
        return item.error.isEmpty() ? Label(item) + "\n" + item.path
                                    : Label(item) + "\n" + item.path + "\n" + item.error;
    case PathRole:
        return item.path;
    case Qt::DecorationRole:
        if (const QPixmap* pixmap = thumbnails_.object(i)) return *pixmap;
        if (!item.broken && !pending_.contains(i)) {
            pending_.insert(i);
            loader_->Request(ThumbnailRequest{generation_, i, kind_, item.path, true});
        }
        return {};
    case StateRole:
        if (thumbnails_.contains(i)) return Ready;
        return item.broken ? Broken : Loading;
    default:
        return {};
    }
}

void PaletteModel::Deliver(std::vector<ThumbnailResult> results) {
    bool namesChanged = false;
    for (auto& r : results) {
        if (r.generation != generation_ || r.index < 0 ||
            r.index >= static_cast<int>(items_.size()))
            continue;
        Item& item = items_[r.index];
        if (!item.nameKnown || item.name != r.name) {
            item.name = r.name;
            item.nameKnown = true;
            namesChanged = true;
        }
        item.error = r.error;
        if (r.hasImage) {
            pending_.remove(r.index);
            if (r.image.isNull()) item.broken = true;
            else thumbnails_.insert(r.index, new QPixmap(QPixmap::fromImage(r.image)));
        }
        const int row = rowOf_[r.index];
        if (row >= 0 && (r.hasImage || results.size() == 1)) emit dataChanged(index(row), index(row));
    }
    if (namesChanged) {
        if (!filter_.isEmpty()) ApplyFilter();
        else if (results.size() > 1 && !rows_.empty())
            emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                             {Qt::DisplayRole, Qt::ToolTipRole});
    }
}

// ---- ThumbnailDelegate -------------------------------------------------------------------

QSize ThumbnailDelegate::CellSize(const QFontMetrics& metrics) const {
    return QSize(size_ + 8, size_ + 10 + 2 * metrics.height());
}

namespace {

// A name on at most two lines: broken at the last blank that lets the first line fit,
// the rest elided.
QStringList TwoLines(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return {text};
    int cut = -1;
    for (int i = text.size() - 1; i > 0; --i) {
        if (text[i] == ' ' && metrics.horizontalAdvance(text.left(i)) <= width) {
            cut = i;
            break;
        }
    }
    if (cut < 0) return {metrics.elidedText(text, Qt::ElideRight, width)};
    return {text.left(cut), metrics.elidedText(text.mid(cut + 1), Qt::ElideRight, width)};
}

} // namespace

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QSize cell = CellSize(option.fontMetrics);
    return QSize(std::max(cell.width(), cellWidth_), cell.height());
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect cell = option.rect.adjusted(2, 2, -2, -2);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected || (option.state & QStyle::State_MouseOver)) {
        QColor fill = option.palette.highlight().color();
        fill.setAlpha(selected ? 90 : 35);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(cell, 4, 4);
    }
    const QRect frame(cell.left() + (cell.width() - size_) / 2, cell.top() + 3, size_, size_);
    const QVariant decoration = index.data(Qt::DecorationRole);
    const int state = index.data(PaletteModel::StateRole).toInt();
    if (decoration.canConvert<QPixmap>() && !decoration.value<QPixmap>().isNull()) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        const QSize shown = pixmap.size().scaled(frame.size(), Qt::KeepAspectRatio);
        const QRect target(frame.left() + (frame.width() - shown.width()) / 2,
                           frame.top() + (frame.height() - shown.height()) / 2, shown.width(),
                           shown.height());
        painter->drawPixmap(target, pixmap);
    } else {
        painter->setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter->setBrush(QColor(0, 0, 0, 18));
        painter->drawRoundedRect(frame.adjusted(4, 4, -4, -4), 6, 6);
        if (state == PaletteModel::Broken) {
            painter->setPen(QPen(QColor(170, 60, 60), 2));
            const QRect mark = frame.adjusted(size_ / 3, size_ / 3, -size_ / 3, -size_ / 3);
            painter->drawLine(mark.topLeft(), mark.bottomRight());
            painter->drawLine(mark.topRight(), mark.bottomLeft());
        }
    }
    const int lineHeight = option.fontMetrics.height();
    QRect line(cell.left() + 1, frame.bottom() + 3, cell.width() - 2, lineHeight);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    for (const QString& text :
         TwoLines(index.data(Qt::DisplayRole).toString(), option.fontMetrics, line.width())) {
        painter->drawText(line, Qt::AlignHCenter | Qt::AlignTop, text);
        line.translate(0, lineHeight);
    }
    painter->restore();
}

// ---- PaletteWidget -----------------------------------------------------------------------

PaletteWidget::PaletteWidget(const QString& folder) : folder_(folder) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    tabs_ = new QTabBar(this);
    for (const char* name : kTabNames) tabs_->addTab(QString::fromLatin1(name));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(true);
    layout->addWidget(tabs_);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    view_ = new QListView(this);
    view_->setViewMode(QListView::ListMode); // a wrapping flow: cheap layout for big folders
    view_->setFlow(QListView::LeftToRight);
    view_->setWrapping(true);
    view_->setResizeMode(QListView::Adjust);
    view_->setMovement(QListView::Static);
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setDragDropMode(QAbstractItemView::NoDragDrop);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalScrollBar()->setSingleStep(16);
    view_->setMouseTracking(true);
    view_->viewport()->setAttribute(Qt::WA_Hover, true);
    delegate_ = new ThumbnailDelegate(view_);
    view_->setItemDelegate(delegate_);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);

    status_ = new QLabel(this);
    QFont small = status_->font();
    small.setPixelSize(std::max(9, small.pixelSize() > 0 ? small.pixelSize() - 1 : 11));
    status_->setFont(small);
    status_->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(status_);

    models_[0] = new PaletteModel(ItemKind::Material, this);
    models_[1] = new PaletteModel(ItemKind::Texture, this);
    for (auto* model : models_) {
        model->Scan(folder_);
        connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateStatus(); });
    }
    SetThumbnailSize(kDefaultThumbnailSize);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { ShowTab(index); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        for (auto* model : models_) model->SetFilter(text);
        UpdateStatus();
    });
    connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        CallOpenHook(index.data(PaletteModel::PathRole).toString());
    });
    ShowTab(0);
}

PaletteWidget::~PaletteWidget() { EndDrag(); }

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

PaletteModel* PaletteWidget::CurrentModel() const {
    return models_[tabs_->currentIndex() == 1 ? 1 : 0];
}

void PaletteWidget::ShowTab(int index) {
    EndDrag();
    PaletteModel* model = models_[index == 1 ? 1 : 0];
    if (view_->model() != model) view_->setModel(model);
    UpdateStatus();
}

bool PaletteWidget::SetVisibleTab(const QString& name) {
    for (int i = 0; i < 2; ++i) {
        if (name.compare(QLatin1String(kTabNames[i]), Qt::CaseInsensitive) == 0) {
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
    if (pixels < kMinThumbnailSize || pixels > kMaxThumbnailSize) return false;
    thumbnailSize_ = pixels;
    delegate_->SetThumbnailSize(pixels);
    for (auto* model : models_) model->SetThumbnailSize(pixels);
    UpdateGrid();
    return true;
}

void PaletteWidget::UpdateGrid() {
    // As many columns as fit, the cells widened to share out the rest of the row.
    QSize cell = delegate_->CellSize(view_->fontMetrics());
    // The flow wraps an item that would touch the right edge: keep a pixel free.
    const int width = view_->viewport()->width() - 1;
    const int columns = std::max(1, width / cell.width());
    if (width / columns > cell.width()) cell.setWidth(width / columns);
    delegate_->SetCellWidth(cell.width());
    if (view_->gridSize() != cell) view_->setGridSize(cell);
}

int PaletteWidget::ItemCount() const { return CurrentModel()->rowCount(); }

QString PaletteWidget::SelectedFile() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.data(PaletteModel::PathRole).toString() : QString();
}

void PaletteWidget::Refresh() {
    EndDrag();
    for (auto* model : models_) model->Scan(folder_);
    UpdateStatus();
}

void PaletteWidget::UpdateStatus() {
    const PaletteModel* model = CurrentModel();
    const bool materials = model->Kind() == ItemKind::Material;
    if (!model->FolderFound()) {
        const QString where = materials ? folder_ : folder_ + "/" + kTextureFolder;
        status_->setText(QStringLiteral("No folder %1").arg(QDir::toNativeSeparators(where)));
        return;
    }
    const QString noun = materials ? QStringLiteral("materials") : QStringLiteral("textures");
    const int shown = model->rowCount();
    const int total = model->TotalCount();
    status_->setText(shown == total ? QStringLiteral("%1 %2").arg(total).arg(noun)
                                    : QStringLiteral("%1 of %2 %3").arg(shown).arg(total).arg(noun));
}

bool PaletteWidget::DeferRelease() {
    if (hookDepth_ == 0) return false;
    releasePending_ = true;
    hide();
    return true;
}

void PaletteWidget::AfterHook() {
    if (hookDepth_ == 0 && releasePending_) {
        EndDrag();
        deleteLater();
    }
}

bool PaletteWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport() || releasePending_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragging_) return true;
        armed_ = false;
        if (mouse->button() != Qt::LeftButton) break;
        const QModelIndex index = view_->indexAt(mouse->position().toPoint());
        if (!index.isValid()) break;
        armed_ = true;
        pressPoint_ = mouse->position().toPoint();
        dragPath_ = index.data(PaletteModel::PathRole).toString();
        dragKind_ = CurrentModel()->Kind() == ItemKind::Material ? CVN_DRAG_MATERIAL
                                                                  : CVN_DRAG_TEXTURE;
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
        EndDrag();
        break;
    case QEvent::Resize:
        UpdateGrid();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PaletteWidget::BeginDrag() {
    dragging_ = true;
    armed_ = false;
    accepted_ = false;
    lastPoint_ = QPoint(INT32_MIN, INT32_MIN);
    // Moves and keys outside the palette come here until the drag ends.
    view_->viewport()->grabMouse();
    view_->viewport()->grabKeyboard();
    QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
    cursorSet_ = true;
}

void PaletteWidget::MoveDrag(const QPoint& global) {
    const bool accepted = AskDragHook(global);
    if (!dragging_) return; // ended inside the hook
    if (accepted != accepted_ && cursorSet_)
        QGuiApplication::changeOverrideCursor(QCursor(accepted ? Qt::DragCopyCursor : Qt::ForbiddenCursor));
    accepted_ = accepted;
}

void PaletteWidget::FinishDrag(const QPoint& global) {
    // The release may come without a move to its point: ask once more there.
    const bool accepted = global == lastPoint_ ? accepted_ : AskDragHook(global);
    const QString path = dragPath_;
    const bool stillDragging = dragging_;
    EndDrag();
    if (stillDragging && accepted && !releasePending_) CallDropHook(global, path);
}

void PaletteWidget::EndDrag() {
    armed_ = false;
    if (!dragging_) return;
    dragging_ = false;
    accepted_ = false;
    QWidget* viewport = view_->viewport();
    if (QWidget::mouseGrabber() == viewport) viewport->releaseMouse();
    if (QWidget::keyboardGrabber() == viewport) viewport->releaseKeyboard();
    if (cursorSet_) {
        QGuiApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
}

bool PaletteWidget::AskDragHook(const QPoint& global) {
    lastPoint_ = global;
    if (!dragHook_) return false;
    uint8_t accept = 0;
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
    return accept != 0 && !releasePending_;
}

void PaletteWidget::CallDropHook(const QPoint& global, const QString& path) {
    if (!dropHook_) return;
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
