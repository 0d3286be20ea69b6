#include "ui/Dialogs.h"

#include "ui/Forms.h"
#include "ui/Internal.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
    bool SelectDirectory(const std::string& caption, std::string& path) override {
        path.clear();
        QDialog dialog(DialogParent());
        dialog.setWindowTitle(ToQString(caption));
        dialog.setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(&dialog);
        auto* instruction = new QLabel(ToQString(caption), &dialog);
        instruction->setTextFormat(Qt::PlainText);
        layout->addWidget(instruction, 0);
        auto* chooser = new QFileDialog(&dialog);
        chooser->setWindowFlags(Qt::Widget); // a part of the dialog, not a window
        chooser->setOption(QFileDialog::DontUseNativeDialog, true);
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly, true);
        chooser->setAcceptMode(QFileDialog::AcceptOpen);
        chooser->setDirectory(QDir::homePath());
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
        const QStringList chosen = chooser->selectedFiles();
        if (!chosen.isEmpty()) path = FromQString(QDir::toNativeSeparators(chosen.front()));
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
