// Tells which files of some folders were added, changed or removed, as the system reports
// them; where it cannot name them, that the whole folder is to be looked at again.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;

namespace corvane {

class FolderWatcher : public QObject {
public:
    // folder: the index in the list given to Watch; names: files of that folder, or
    // everything: the whole folder may have changed.
    using Changed = std::function<void(int folder, const QStringList& names, bool everything)>;

    FolderWatcher(QObject* parent, Changed changed);
    ~FolderWatcher() override;

    // Replaces the folders watched; folders that do not exist are left out.
    void Watch(const QStringList& folders);

private:
    void ReadEvents();

    Changed changed_;
    QStringList folders_;
#if defined(__linux__)
    int fd_ = -1;
    std::vector<int> watches_; // per folder, -1 when not watched
    QSocketNotifier* notifier_ = nullptr;
#else
    QFileSystemWatcher* watcher_ = nullptr;
#endif
};

} // namespace corvane
