#pragma once
// The real folder chooser: Qt's own file dialog in its folder mode, inside a dialog that
// shows the caption above it as the instruction text (a window title alone goes unseen where
// no window manager draws it). SelectDirectory runs it; the end-to-end helper builds one
// too, to see where its name field lies and what it shows.
#include <QDialog>
#include <QString>

class QFileDialog;
class QLineEdit;

namespace ui {

class FolderDialog : public QDialog {
public:
    // Opens in startFolder, the program's folder when that is empty.
    FolderDialog(const QString& caption, const QString& startFolder, QWidget* parent = nullptr);

    // The field the user types a folder's name into (null should Qt's dialog have none).
    QLineEdit* NameField() const { return name_; }
    // The folder chosen, once accepted (the folder of a file chosen), without "." or ".."
    // steps; empty when nothing was chosen.
    QString Chosen() const;

private:
    class Chooser;
    Chooser* chooser_;
    QLineEdit* name_;
};

} // namespace ui
