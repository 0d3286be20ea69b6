#include "ui/Dialogs.h"

#include "ui/FolderDialog.h"
#include "ui/Forms.h"
#include "ui/Internal.h"

#include <QApplication>
#include <QDir>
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

    bool SelectDirectory(const std::string& caption, std::string& path,
                         const std::string& startFolder) override {
        path.clear();
        FolderDialog dialog(ToQString(caption), ToQString(startFolder), DialogParent());
        if (dialog.exec() != QDialog::Accepted) return false;
        // Accepted is a success, also without a folder: the caller asks again, as it does
        // for a folder without what it looks for. Only a cancel gives false.
        const QString chosen = dialog.Chosen();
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
