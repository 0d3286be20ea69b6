#include "ui/Dialogs.h"

#include "ui/Forms.h"
#include "ui/Internal.h"

#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {

// The window that dialogs belong to: the active window, else the main form once shown.
QWidget* DialogParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    if (Application && Application->MainForm() && Application->MainForm()->Widget()->isVisible())
        return Application->MainForm()->Widget();
    return nullptr;
}

QString DialogTitle() {
    return ToQString(Application ? Application->Title() : std::string("Tavrel"));
}

// Qt's chooser in its folder mode, listing files too. Choosing a file chooses its folder:
// a user who picks the service's file means the folder that holds it.
class FolderChooser : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The folder chosen, once accepted, without "." or ".." steps.
    QString Chosen() const { return chosen_.isEmpty() ? chosen_ : QDir::cleanPath(chosen_); }

    void accept() override {
        const QStringList selected = selectedFiles();
        if (selected.size() == 1) {
            const QFileInfo info(selected.front());
            if (info.isFile()) {
                chosen_ = info.absolutePath();
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            chosen_ = selectedFiles().front();
    }

private:
    QString chosen_;
};

class QtDialogs : public IDialogs {
public:
    void ShowMessage(const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, DialogTitle(), ToQString(text), QMessageBox::Ok,
                        DialogParent());
        box.exec();
    }

    void ShowError(const std::string& text) override {
        QMessageBox box(QMessageBox::Critical, DialogTitle(), ToQString(text), QMessageBox::Ok,
                        DialogParent());
        box.exec();
    }

    // Qt's own folder chooser inside a dialog that shows the caption above it as the
    // instruction text (a window title alone goes unseen where no window manager draws it).
    bool SelectDirectory(const std::string& caption, std::string& path,
                         const std::string& startFolder) override {
        path.clear();
        QDialog dialog(DialogParent());
        dialog.setWindowTitle(ToQString(caption));
        dialog.setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(&dialog);
        auto* instruction = new QLabel(ToQString(caption), &dialog);
        instruction->setTextFormat(Qt::PlainText);
        layout->addWidget(instruction, 0);
        auto* chooser = new FolderChooser(&dialog);
        chooser->setWindowFlags(Qt::Widget); // a part of the dialog, not a window
        chooser->setOption(QFileDialog::DontUseNativeDialog, true);
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setAcceptMode(QFileDialog::AcceptOpen);
        chooser->setDirectory(startFolder.empty() ? QCoreApplication::applicationDirPath()
                                                  : ToQString(startFolder));
        // Qt greys "Choose" out while a file is selected; here choosing a file chooses its
        // folder, so the button stays usable.
        auto* buttons = chooser->findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        if (choose && name)
            QObject::connect(name, &QLineEdit::textChanged, chooser, [chooser, choose] {
                // After Qt has set the button for the new text.
                QTimer::singleShot(0, chooser, [chooser, choose] {
                    const QStringList selected = chooser->selectedFiles();
                    if (selected.size() == 1 && QFileInfo(selected.front()).isFile())
                        choose->setEnabled(true);
                });
            });
        layout->addWidget(chooser, 1);
        chooser->setVisible(true);
        QObject::connect(chooser, &QDialog::finished, &dialog, &QDialog::done);
        dialog.resize(640, 420);
        // Typing goes to the folder name, as in the chooser standing alone.
        if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit"))
            name->setFocus();
        else
            chooser->setFocus();
        if (dialog.exec() != QDialog::Accepted) return false;
        // Accepted is a success, also without a folder: the caller asks again, as it does
        // for a folder without what it looks for. Only a cancel gives false.
        const QString chosen = chooser->Chosen();
        if (!chosen.isEmpty()) path = FromQString(QDir::toNativeSeparators(chosen));
        return true;
    }
};

IDialogs* replaced = nullptr;

} // namespace

IDialogs& Dialogs() {
    static QtDialogs real;
    return replaced ? *replaced : real;
}

void SetDialogs(IDialogs* dialogs) { replaced = dialogs; }

} // namespace ui
