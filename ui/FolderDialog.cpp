#include "ui/FolderDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

// Qt's chooser in its folder mode, listing files too. Choosing a file chooses its folder:
// a user who picks the service's file means the folder that holds it.
class FolderDialog::Chooser : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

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

FolderDialog::FolderDialog(const QString& caption, const QString& startFolder, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* instruction = new QLabel(caption, this);
    instruction->setTextFormat(Qt::PlainText);
    layout->addWidget(instruction, 0);
    chooser_ = new Chooser(this);
    chooser_->setWindowFlags(Qt::Widget); // a part of the dialog, not a window
    chooser_->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser_->setFileMode(QFileDialog::Directory);
    chooser_->setAcceptMode(QFileDialog::AcceptOpen);
    chooser_->setDirectory(startFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                 : startFolder);
    name_ = chooser_->findChild<QLineEdit*>("fileNameEdit");
    // Qt greys "Choose" out while a file is selected; here choosing a file chooses its
    // folder, so the button stays usable.
    auto* buttons = chooser_->findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (choose && name_)
        QObject::connect(name_, &QLineEdit::textChanged, chooser_, [chooser = chooser_, choose] {
            // After Qt has set the button for the new text.
            QTimer::singleShot(0, chooser, [chooser, choose] {
                const QStringList selected = chooser->selectedFiles();
                if (selected.size() == 1 && QFileInfo(selected.front()).isFile())
                    choose->setEnabled(true);
            });
        });
    layout->addWidget(chooser_, 1);
    chooser_->setVisible(true);
    QObject::connect(chooser_, &QDialog::finished, this, &QDialog::done);
    resize(640, 420);
    // Typing goes to the folder name, as in the chooser standing alone.
    if (name_)
        name_->setFocus();
    else
        chooser_->setFocus();
}

QString FolderDialog::Chosen() const { return chooser_->Chosen(); }

} // namespace ui
