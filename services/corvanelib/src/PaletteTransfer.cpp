// The palette's ways in and out of the library: glTF, GLB, texture-set folders and zip
// files dropped from the file manager are imported into the first folder that may be
// written, and "Export..." writes materials to a glTF file. Both run the library's own
// commands (corvane-import, corvane-export) from the program's folder, in processes of
// their own, so that the window goes on answering meanwhile.
#include "Palette.h"

#include "PaletteGrid.h"
#include "PaletteModel.h"
#include "ProgramFolder.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QUrl>

namespace corvane {

namespace {

// The name is appended to the program's folder as it stands, with no separator added. An empty
// result means the folder is unknown, and callers report that as the command not being there.
QString Command(const char* name) {
    const std::string folder = ProgramFolder();
    return folder.empty() ? QString() : QString::fromStdString(folder) + QLatin1String(name);
}

// The last lines of a command's output, for a message.
QString Tail(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 12) lines = lines.mid(lines.size() - 12);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// A drop is taken whole or not at all. One URL that is not a local file, or one file that is
// neither a folder nor a .gltf, .glb or .zip (case aside), empties the whole list. The files that
// pass are returned as absolute paths.
QStringList PaletteWidget::ImportableFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        const QFileInfo file(url.toLocalFile());
        const QString suffix = file.suffix().toLower();
        if (!file.isDir() && suffix != QLatin1String("gltf") && suffix != QLatin1String("glb") &&
            suffix != QLatin1String("zip"))
            return {};
        files << file.absoluteFilePath();
    }
    return files;
}

// Returns true for every drag-enter, drag-move and drop event, even ignored ones, so that no other
// handler acts on them. Any other event returns false.
bool PaletteWidget::ImportEvent(QEvent* event) {
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    QStringList files = ImportableFiles(drop->mimeData());
    // The data of a drag from another program comes from it on every event, and may fail to
    // come in time on a busy machine (or no longer come at the drop): after the drag entered
    // with files, an event without them goes on with those.
    if (event->type() == QEvent::DragEnter || !files.isEmpty()) dropFiles_ = files;
    else files = dropFiles_;
    // The files kept from the drag are forgotten at the drop, so the next drag starts without
    // them.
    if (event->type() == QEvent::Drop) dropFiles_.clear();
    // The drop is refused while dragging_ or importing_ is set, which turns away a second import
    // until the first one's process has finished.
    if (files.isEmpty() || dragging_ || importing_) {
        drop->ignore();
        return true;
    }
    // A copy action, so the source keeps its files.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop) ImportFiles(files);
    return true;
}

// The folder and the importer are checked before anything starts. importing_ is set here and
// cleared only in the process's finished handler.
void PaletteWidget::ImportFiles(const QStringList& files) {
    const QString folder = WritableFolder();
    const QString command = Command("corvane-import");
    if (folder.isEmpty())
        return ShowProblem(QStringLiteral("Nothing was imported"), "no folder of the palette may be written");
    if (command.isEmpty() || !QFileInfo(command).isExecutable())
        return ShowProblem(QStringLiteral("Nothing was imported"),
                           "the importer " + command.toStdString() + " is not there");
    importing_ = true;
    auto* process = new QProcess(this);
    // A range of 0 to 0 shows a busy bar until the importer reports its first count.
    auto* progress = new QProgressDialog(QStringLiteral("Importing into %1").arg(folder), QStringLiteral("Stop"), 0, 0, this);
    progress->setWindowTitle(QStringLiteral("Importing materials"));
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers, so that the finished handler can show the standard output when the
    // error output is empty.
    auto output = std::make_shared<QByteArray>();
    // Stop terminates the importer. Its finished handler still runs, refreshes the palette and
    // reports the import as not completed unless the importer exited normally with 0.
    connect(progress, &QProgressDialog::canceled, process, &QProcess::terminate);
    connect(process, &QProcess::readyReadStandardOutput, this, [process, progress, output] {
        const QByteArray more = process->readAllStandardOutput();
        output->append(more);
        // A line such as material 3 of 10, "Brick" sets the maximum to 10 and the value to 3, and
        // labels the dialog with Brick.
        static const QRegularExpression step(QStringLiteral("material (\\d+) of (\\d+), \"([^\"]*)\""));
        for (const QString& line : QString::fromUtf8(more).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto found = step.match(line);
            if (!found.hasMatch()) continue;
            progress->setMaximum(found.captured(2).toInt());
            progress->setValue(found.captured(1).toInt());
            progress->setLabelText(QStringLiteral("Imported \"%1\"").arg(found.captured(3)));
        }
    });
    // The palette is refreshed whatever the outcome, so files written before a failure or a stop
    // still appear.
    connect(process, &QProcess::finished, this, [this, process, progress, output, folder](int status, QProcess::ExitStatus how) {
        importing_ = false;
        progress->close();
        const QByteArray errors = process->readAllStandardError();
        process->deleteLater();
        Refresh();
        if (how != QProcess::NormalExit || status != 0)
            ShowProblem(QStringLiteral("The import into %1 did not complete").arg(folder),
                        Tail(errors.isEmpty() ? *output : errors).toStdString());
    });
    // Separate channels keep the importer's error output apart from the progress lines it prints.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(command, QStringList(files) << QStringLiteral("--into") << folder);
    progress->show();
}

void PaletteWidget::ExportCurrent() {
    QStringList materials;
    const QString selected = SelectedFile();
    // A selected material is exported alone. Otherwise every row the first list currently shows is
    // exported, that is only the rows its model lets through.
    if (CurrentKind() == ItemKind::Material && !selected.isEmpty()) {
        materials << selected;
    } else {
        const QAbstractItemModel* shown = lists_[0].shown;
        for (int row = 0; row < shown->rowCount(); ++row)
            materials << shown->index(row, 0).data(PaletteModel::PathRole).toString();
    }
    if (materials.isEmpty()) return;
    const QString command = Command("corvane-export");
    if (command.isEmpty() || !QFileInfo(command).isExecutable())
        return ShowProblem(QStringLiteral("Nothing was exported"), "the exporter " + command.toStdString() + " is not there");
    // The name the dialog suggests: one material "Brick.cvmat" gives "Brick.glb", and several give
    // "materials.glb", since completeBaseName drops only the last suffix.
    const QString start = QFileInfo(materials.size() == 1 ? materials.front() : QStringLiteral("materials.cvmat"))
                              .completeBaseName() + QStringLiteral(".glb");
    const QString out = QFileDialog::getSaveFileName(this, QStringLiteral("Export materials"), start,
                                                     QStringLiteral("glTF binary (*.glb);;glTF with its images beside it (*.gltf)"),
                                                     nullptr, QFileDialog::DontUseNativeDialog);
    if (out.isEmpty()) return;
    auto* process = new QProcess(this);
    // The count is captured by value because the list of materials goes out of scope before the
    // exporter finishes.
    connect(process, &QProcess::finished, this, [this, process, out, count = materials.size()](int status, QProcess::ExitStatus how) {
        const QByteArray output = process->readAllStandardOutput(), errors = process->readAllStandardError();
        process->deleteLater();
        if (how != QProcess::NormalExit || status != 0)
            return ShowProblem(QStringLiteral("Nothing was exported"), Tail(errors.isEmpty() ? output : errors).toStdString());
        // What glTF holds otherwise, as the exporter says it.
        QStringList notes;
        // Lines of the exporter's output that begin with two spaces are notes. They are trimmed
        // and added below the success message.
        for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("  "))) notes << line.trimmed();
        QMessageBox::information(this, QStringLiteral("Material library"),
                                 QStringLiteral("%1 material(s) exported to %2.%3")
                                     .arg(count)
                                     .arg(out, notes.isEmpty() ? QString() : QStringLiteral("\n\n") + notes.join('\n')));
    });
    process->start(command, QStringList(materials) << QStringLiteral("--to") << out);
}

} // namespace corvane
