// The palette as a tool on its library: a material's details, and the files of its folders
// kept in step with what the palette's own windows write.
#include "Palette.h"

#include "DetailsWindow.h"
#include "PaletteGrid.h"
#include "PaletteModel.h"

#include <QFileInfo>

namespace corvane {

void PaletteWidget::Activate(const QModelIndex& index) {
    const QString path = index.data(PaletteModel::PathRole).toString();
    if (path.isEmpty()) return;
    if (openHook_) {
        CallOpenHook(path);
        return;
    }
    if (CurrentKind() == ItemKind::Material) OpenDetails(path);
}

bool PaletteWidget::CanWrite(const QString& path) const {
    const QFileInfo file(path);
    return QFileInfo(file.absolutePath()).isWritable() && (!file.exists() || file.isWritable());
}

std::vector<DetailsWindow*> PaletteWidget::OpenDetailsWindows() const {
    std::vector<DetailsWindow*> open;
    for (const auto& window : details_)
        if (window) open.push_back(window);
    return open;
}

DetailsWindow* PaletteWidget::OpenDetails(const QString& path) {
    std::erase_if(details_, [](const QPointer<DetailsWindow>& w) { return w.isNull(); });
    for (const auto& window : details_) {
        if (window->Path() == path) {
            window->show();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    bool known = false;
    for (const PaletteModel* model : lists_[0].models) known |= model->RowOf(path) >= 0;
    if (!known) return nullptr;
    auto* window = new DetailsWindow(
        path, !CanWrite(path), this, [this](const QString& saved) { FileChanged(saved); }, nullptr);
    details_.emplace_back(window);
    if (window->parentWidget() && this->window() != this) this->window()->installEventFilter(this);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

bool PaletteWidget::CloseDetails() {
    for (const auto& window : details_)
        if (window && !window->close()) return false;
    return true;
}

void PaletteWidget::FileChanged(const QString& path) {
    for (const Tab& tab : lists_)
        for (PaletteModel* model : tab.models) model->FileChanged(path);
}

} // namespace corvane
