// A material's details, a window of the service's own: its name, texts and every parameter
// with a control fitting its type, beside a larger preview rendered as the values change.
// Changes can be undone and redone, and are written to the file only by Save; closing with
// unsaved changes asks. A material that may not be written opens read-only.
#pragma once

#include "Material.h"
#include "PreviewWorker.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCloseEvent;
class QLabel;
class QPushButton;
class QUndoStack;

namespace corvane {

class ValueEditor;

class DetailsWindow : public QWidget {
public:
    // onSaved: after a save, with the file's path. onDuplicate: the "Duplicate to edit" of a
    // read-only material, with its path.
    DetailsWindow(const QString& path, bool readOnly, QWidget* parent,
                  std::function<void(const QString&)> onSaved,
                  std::function<void(const QString&)> onDuplicate);
    ~DetailsWindow() override;

    const QString& Path() const { return path_; }
    bool Modified() const;
    // Writes the changes; false, with the reason shown, when nothing could be written.
    bool Save();
    // Sets a value as a user's change would (for the controls): field 0 is the name, 1 and 2
    // the rough color and map texts, 3 on the parameters in order.
    void Change(int field, const std::string& value);

    // Puts a value into the material and its control, and asks for a new preview.
    void Apply(int field, const std::string& value);
    std::string ValueOf(int field) const;
    static int FieldOfParameter(int index) { return 3 + index; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void RequestPreview();
    void ShowPreview(PreviewResult result);
    void ShowStatus(const QString& text, bool error);
    void UpdateTitle();
    bool IsColorParameter(const Parameter& p) const;
    // The file and the values now shown, as the renderer's arguments are made of them.
    Library Snapshot() const;

    QString path_;
    bool readOnly_;
    std::function<void(const QString&)> onSaved_, onDuplicate_;
    std::string loaded_; // the file's text as read
    Material edited_;
    bool valid_ = false;
    QString loadError_;
    std::vector<ValueEditor*> editors_;
    QUndoStack* undo_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QImage preview_;
    uint64_t serial_ = 1;
    uint64_t shownSerial_ = 0;
    bool shownOnce_ = false;
    std::unique_ptr<PreviewWorker> worker_;
};

} // namespace corvane
