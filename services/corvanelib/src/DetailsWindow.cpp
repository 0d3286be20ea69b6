/*
 * An editing window for one material file. It reads and parses the file, builds one editor per
 * field, and keeps the working copy in edited_ while loaded_ holds the text as read. Every edit
 * goes through Change, then a ValueCommand pushed on undo_, then Apply, so undo and redo replay
 * the same path. Apply bumps serial_ and asks the PreviewWorker for a render, and ShowPreview
 * drops any render older than the one already shown. Save writes edited_ with a preview that
 * matches serial_; the undo stack's clean state drives the title mark, the Save button and the
 * question on close.
 */
#include "DetailsWindow.h"

#include "Library.h"
#include "MaterialText.h"
#include "RenderClasses.h"
#include "ValueEditors.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QVBoxLayout>

#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Changes of one field closer together than this are one step of the undo history (a slider
// dragged, a spin box held).
constexpr qint64 kMergeMs = 700;

// One history step for one field. Field numbers are 0 name, 1 rough color, 2 rough map, then one
// per parameter from 3; they are also indexes into the window's editors_.
class ValueCommand : public QUndoCommand {
public:
    ValueCommand(DetailsWindow* window, int field, std::string before, std::string after)
        : window_(window), field_(field), before_(std::move(before)), after_(std::move(after)) {
        clock_.start();
        setText(QStringLiteral("change"));
    }
    // QUndoStack::push calls redo, so a change reaches edited_ only through Apply, whether it is
    // new, undone or redone.
    void redo() override { window_->Apply(field_, after_); }
    void undo() override { window_->Apply(field_, before_); }
    // QUndoStack offers mergeWith only between commands with the same id. Every ValueCommand
    // returns 1, which is what the static_cast below relies on.
    int id() const override { return 1; }
    // clock_ restarts after each merge, so the gap between changes counts, not the total time.
    // Example: changes 400 ms apart merge however long the drag lasts, while one 800 ms after the
    // last starts a new step. before_ stays the first value, so one undo returns to the state
    // before the drag.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const ValueCommand*>(other);
        if (next->field_ != field_ || clock_.elapsed() > kMergeMs) return false;
        after_ = next->after_;
        clock_.restart();
        return true;
    }

private:
    // Not owned: the commands live in undo_, a child of this window.
    DetailsWindow* window_;
    int field_;
    std::string before_, after_;
    QElapsedTimer clock_;
};

} // namespace

DetailsWindow::DetailsWindow(const QString& path, bool readOnly, QWidget* parent,
                             std::function<void(const QString&)> onSaved,
                             std::function<void(const QString&)> onDuplicate)
    : QWidget(parent, Qt::Window), path_(path), readOnly_(readOnly), onSaved_(std::move(onSaved)),
      onDuplicate_(std::move(onDuplicate)) {
    // The window is deleted once closed, so callers must not keep plain pointers to it.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // The program ends with its own window; the palette asks about unsaved changes first.
    setAttribute(Qt::WA_QuitOnClose, false);
    undo_ = new QUndoStack(this);
    std::string error;
    if (ReadTextFile(path.toStdString(), kMaxMaterialFileSize, loaded_, error)) {
        std::string why;
        valid_ = ParseMaterial(loaded_, edited_, why);
        if (!valid_) loadError_ = QString::fromStdString(why);
    } else {
        loadError_ = QString::fromStdString(error);
    }
    // A file that did not read or parse is never edited or saved.
    if (!valid_) readOnly_ = true;
    // The callback captures this; the worker is owned by the window and reset first in the
    // destructor.
    worker_ = std::make_unique<PreviewWorker>(this, [this](PreviewResult r) { ShowPreview(std::move(r)); });
    Build();
    UpdateTitle();
    connect(undo_, &QUndoStack::cleanChanged, this, [this] { UpdateTitle(); });
    // An unparsed material has nothing to render; the label shows the load error instead.
    if (valid_) RequestPreview();
}

bool DetailsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Undo and redo are the window's, also while a text field has the keys (its own undo
    // would take them otherwise).
    if (event->type() == QEvent::ShortcutOverride) {
        // Ignoring the override and consuming the event keeps the focused child from claiming
        // undo/redo, so the key falls through to the window's QAction shortcuts. Other keys pass
        // on.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DetailsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        // Only the children present at the first show get the filter; Build has created them all
        // by then.
        for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
        // Beside the window it was opened from when the screen has room there.
        if (QWidget* from = parentWidget() ? parentWidget()->window() : nullptr) {
            const QRect screen = from->screen()->availableGeometry();
            // The frame's top-left goes 1 pixel right of the opener's top-right. The window moves
            // only when the whole frame fits in the screen's available area; otherwise it stays
            // where it was placed.
            const QRect beside(from->frameGeometry().topRight() + QPoint(1, 0), frameGeometry().size());
            if (screen.contains(beside)) move(beside.topLeft());
        }
    }
    // The first time: the keys go to the name first.
    if (!shownOnce_ && !editors_.empty()) editors_.front()->setFocus(Qt::OtherFocusReason);
    shownOnce_ = true;
}

DetailsWindow::~DetailsWindow() {
    // The stack goes with the window's children, after this: nothing of it may reach the
    // window then.
    undo_->disconnect();
    worker_.reset();
}

bool DetailsWindow::IsColorParameter(const Parameter& p) const {
    // True only for a vector3 parameter that the color argument references; Build uses it to
    // choose the kind of editor.
    if (p.typeTag != kTagVector3) return false;
    for (const auto& a : edited_.arguments)
        if (a.name == kColorArgument && edited_.ReferencedParameter(a) == &p) return true;
    return false;
}

void DetailsWindow::Build() {
    auto* outer = new QVBoxLayout(this);
    if (readOnly_) {
        auto* hint = new QLabel(
            valid_ ? QStringLiteral("This material is in a folder that cannot be changed. "
                                    "Duplicate it to edit the copy.")
                   : QStringLiteral("This material cannot be read: %1").arg(loadError_),
            this);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("QLabel { background: #fff4c8; padding: 6px; }"));
        outer->addWidget(hint);
    }
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(380);
    auto* form = new QWidget(scroll);
    auto* layout = new QFormLayout(form);
    // The material's folder is handed to each parameter editor.
    const std::string folder = fs::path(path_.toStdString()).parent_path().string();
    const auto add = [&](const QString& label, ValueEditor* editor, const QString& tip) {
        editor->setEnabled(!readOnly_);
        editor->setToolTip(tip);
        editor->setAccessibleName(label);
        layout->addRow(label, editor);
        editors_.push_back(editor);
    };
    // The three fixed fields are added first, so their editors get indexes 0 to 2 and parameter i
    // lands at index 3 + i, where ValueOf reads it back.
    for (int field = 0; field < 3; ++field) {
        static const char* kLabels[3] = {"Name", "Rough color", "Rough map"};
        add(QString::fromLatin1(kLabels[field]),
            MakeTextEditor(form, [this, field](const std::string& v) { Change(field, v); }), QString());
    }
    for (std::size_t i = 0; i < edited_.parameters.size(); ++i) {
        const Parameter& p = edited_.parameters[i];
        const int field = FieldOfParameter(int(i));
        QString tip = QString::fromStdString(p.typeTag);
        // The tooltip is the type tag, then ", range" and a new line with the description, each
        // only when present.
        if (!p.range.empty()) tip += QStringLiteral(", %1").arg(QString::fromStdString(p.range));
        if (!p.description.empty()) tip += QStringLiteral("\n") + QString::fromStdString(p.description);
        add(QString::fromStdString(p.name),
            MakeParameterEditor(p, IsColorParameter(p), folder, form,
                                [this, field](const std::string& v) { Change(field, v); }),
            tip);
    }
    // Runs after every editor exists, so each shows its field's current value.
    for (int field = 0; field < int(editors_.size()); ++field) editors_[field]->Show(ValueOf(field));
    scroll->setWidget(form);
    columns->addWidget(scroll, 1);

    auto* side = new QVBoxLayout;
    previewLabel_ = new QLabel(this);
    previewLabel_->setFixedSize(kDetailsPreviewSize, kDetailsPreviewSize);
    previewLabel_->setAlignment(Qt::AlignCenter);
    previewLabel_->setStyleSheet(QStringLiteral("QLabel { background: #202020; color: #bbb; }"));
    side->addWidget(previewLabel_);
    auto* kind = new QLabel(QStringLiteral("Renders as \"%1\"").arg(QString::fromStdString(edited_.renderKind)), this);
    side->addWidget(kind);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setMaximumWidth(kDetailsPreviewSize);
    side->addWidget(status_);
    side->addStretch(1);
    columns->addLayout(side);

    // The saved preview while the first render runs.
    const std::string previewPath = Snapshot().PreviewPath();
    if (!previewPath.empty()) {
        QString error;
        const QImage saved = ReadScaledImage(QString::fromStdString(previewPath), kDetailsPreviewSize, error);
        if (!saved.isNull())
            previewLabel_->setPixmap(QPixmap::fromImage(saved));
    }

    auto* buttons = new QHBoxLayout;
    auto* undoButton = new QPushButton(QStringLiteral("Undo"), this);
    auto* redoButton = new QPushButton(QStringLiteral("Redo"), this);
    // The stack emits canUndoChanged/canRedoChanged only on change, so the initial state is set by
    // hand.
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    connect(undo_, &QUndoStack::canUndoChanged, undoButton, &QWidget::setEnabled);
    connect(undo_, &QUndoStack::canRedoChanged, redoButton, &QWidget::setEnabled);
    connect(undoButton, &QPushButton::clicked, undo_, &QUndoStack::undo);
    connect(redoButton, &QPushButton::clicked, undo_, &QUndoStack::redo);
    buttons->addWidget(undoButton);
    buttons->addWidget(redoButton);
    buttons->addStretch(1);
    if (readOnly_ && valid_ && onDuplicate_) {
        auto* duplicate = new QPushButton(QStringLiteral("Duplicate to edit"), this);
        connect(duplicate, &QPushButton::clicked, this, [this] { onDuplicate_(path_); });
        buttons->addWidget(duplicate);
    }
    saveButton_ = new QPushButton(QStringLiteral("Save"), this);
    saveButton_->setEnabled(false);
    connect(saveButton_, &QPushButton::clicked, this, [this] { Save(); });
    // Save is enabled only with unsaved changes in a writable window; undoing back to the saved
    // state disables it again.
    connect(undo_, &QUndoStack::cleanChanged, this, [this](bool clean) { saveButton_->setEnabled(!clean && !readOnly_); });
    buttons->addWidget(saveButton_);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    outer->addLayout(buttons);

    // Window-wide shortcuts; together with the event filter, they take undo/redo even from a text
    // field.
    const auto shortcut = [this](QKeySequence::StandardKey key, auto&& what) {
        auto* action = new QAction(this);
        action->setShortcuts(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, what);
        addAction(action);
    };
    shortcut(QKeySequence::Undo, [this] { undo_->undo(); });
    shortcut(QKeySequence::Redo, [this] { undo_->redo(); });
    // Guarded here because Save itself does not check for changes.
    shortcut(QKeySequence::Save, [this] { if (!readOnly_ && Modified()) Save(); });
    shortcut(QKeySequence::Cancel, [this] { this->close(); });
    resize(720, 420);
}

std::string DetailsWindow::ValueOf(int field) const {
    switch (field) {
    case 0: return edited_.name;
    case 1: return edited_.roughColor;
    case 2: return edited_.roughMap;
    default: {
        const std::size_t i = std::size_t(field - 3);
        // A parameter index past the list gives an empty string.
        return i < edited_.parameters.size() ? edited_.parameters[i].value : std::string();
    }
    }
}

void DetailsWindow::Change(int field, const std::string& value) {
    // A read-only window ignores edits; an unknown field is dropped.
    if (readOnly_ || field < 0 || field >= int(editors_.size())) return;
    const std::string before = ValueOf(field);
    // Re-showing an unchanged value adds no history step.
    if (value == before) return;
    std::string why;
    // A rejected value is reported, and the editor goes back to the old value; nothing enters the
    // history.
    if (!IsSingleLine(value) || (field == 0 && value.empty())) {
        ShowStatus(field == 0 ? QStringLiteral("A material needs a name.")
                              : QStringLiteral("A value is one line of text."), true);
        editors_[field]->Show(before);
        return;
    }
    // Parameters are also checked against their type tag, with CheckValue giving the reason.
    if (field >= 3 && !CheckValue(edited_.parameters[std::size_t(field - 3)].typeTag, value, why)) {
        ShowStatus(QString::fromStdString(why), true);
        editors_[field]->Show(before);
        return;
    }
    undo_->push(new ValueCommand(this, field, before, value));
}

void DetailsWindow::Apply(int field, const std::string& value) {
    switch (field) {
    case 0: edited_.name = value; break;
    case 1: edited_.roughColor = value; break;
    case 2: edited_.roughMap = value; break;
    // field must be valid; Change checks it before pushing, and undo/redo replay only those
    // checked fields.
    default: edited_.parameters[std::size_t(field - 3)].value = value; break;
    }
    editors_[field]->Show(value);
    // Each applied change gets a new serial, so results of older renders can be told apart.
    ++serial_;
    UpdateTitle();
    RequestPreview();
}

Library DetailsWindow::Snapshot() const {
    Library library;
    library.path = path_.toStdString();
    library.material = edited_;
    return library;
}

// Undoing back to the last saved state makes the stack clean again, so the window counts as
// unmodified.
bool DetailsWindow::Modified() const { return !undo_->isClean(); }

void DetailsWindow::UpdateTitle() {
    setWindowTitle(QStringLiteral("%1%2 - material details")
                       .arg(QString::fromStdString(edited_.name.empty() ? fs::path(path_.toStdString()).stem().string()
                                                                        : edited_.name),
                            Modified() ? QStringLiteral(" *") : QString()));
}

void DetailsWindow::RequestPreview() {
    if (!valid_) return;
    worker_->Request(PreviewJob{serial_, Snapshot(), kDetailsPreviewSize});
}

void DetailsWindow::ShowPreview(PreviewResult result) {
    // A render of values that have changed since is shown all the same until the newer one
    // comes, unless a newer one is shown already.
    if (result.serial < shownSerial_) return;
    shownSerial_ = result.serial;
    // A failed render clears the picture and shows the error text instead.
    if (result.image.isNull()) {
        preview_ = QImage();
        previewLabel_->setPixmap(QPixmap());
        previewLabel_->setText(result.error);
        previewLabel_->setWordWrap(true);
        return;
    }
    preview_ = result.image;
    previewLabel_->setPixmap(QPixmap::fromImage(preview_));
}

void DetailsWindow::ShowStatus(const QString& text, bool error) {
    status_->setStyleSheet(error ? QStringLiteral("QLabel { color: #b00020; }") : QString());
    status_->setText(text);
}

bool DetailsWindow::Save() {
    if (readOnly_) return false;
    // The preview goes with the values it shows: rendered now when the newest is not in.
    QImage image = shownSerial_ == serial_ ? preview_ : QImage();
    QString note;
    if (image.isNull()) {
        // The scratch folder is removed when scratch goes out of scope.
        QTemporaryDir scratch;
        const PreviewResult now = scratch.isValid()
                                      ? PreviewWorker::Render(PreviewJob{serial_, Snapshot(),
                                                                         kDetailsPreviewSize},
                                                              scratch.path().toStdString())
                                      : PreviewResult{};
        image = now.image;
        // If no image can be made the file is still saved, and the note tells the user its preview
        // was not updated.
        if (image.isNull()) note = QStringLiteral(" (its preview stays as it was: %1)").arg(now.error);
    }
    const PreviewImage pixels = image.isNull() ? PreviewImage{} : ToPreviewImage(image);
    // SaveMaterial gets a copy; only that copy's preview is taken back into edited_.
    Material saved = edited_;
    std::string error;
    if (!SaveMaterial(path_.toStdString(), loaded_, saved, image.isNull() ? nullptr : &pixels, error, &loaded_)) {
        ShowStatus(QStringLiteral("Not saved: %1").arg(QString::fromStdString(error)), true);
        return false;
    }
    edited_.preview = saved.preview;
    // setClean emits cleanChanged, which updates the title and disables Save.
    undo_->setClean();
    ShowStatus(QStringLiteral("Saved%1.").arg(note), false);
    if (onSaved_) onSaved_(path_);
    return true;
}

void DetailsWindow::closeEvent(QCloseEvent* event) {
    // Nothing to lose: the window closes without a question.
    if (readOnly_ || !Modified()) {
        event->accept();
        return;
    }
    // On the heap: the window may go while the question is open (its palette released), and
    // the question with it.
    const QPointer<DetailsWindow> self(this);
    QPointer<QMessageBox> ask = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Unsaved changes"),
        QStringLiteral("Save the changes to \"%1\"?").arg(QString::fromStdString(edited_.name)),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    ask->setDefaultButton(QMessageBox::Save);
    const int answer = ask->exec();
    // The window may have been deleted during exec's event loop; then no member may be touched.
    if (!self) return;
    delete ask.data();
    switch (answer) {
    case QMessageBox::Save:
        // A failed save keeps the window open with the reason in the status line.
        if (Save()) event->accept();
        else event->ignore(); // the reason is shown; nothing is lost
        return;
    case QMessageBox::Discard:
        event->accept();
        return;
    default:
        event->ignore();
        return;
    }
}

} // namespace corvane
