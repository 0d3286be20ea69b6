#include "ui/Dialogs.h"

#include "ui/Forms.h"
#include "ui/Internal.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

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

    bool SelectDirectory(const std::string& caption, std::string& path) override {
        path.clear();
        QFileDialog dialog(DialogParent(), ToQString(caption), QDir::homePath());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted) return false;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return false;
        path = FromQString(QDir::toNativeSeparators(chosen.front()));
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
