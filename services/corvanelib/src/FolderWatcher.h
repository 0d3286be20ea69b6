// Tells which files of some folders were added, changed or removed, as the system reports
// them; where it cannot name them, that the whole folder is to be looked at again.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <thread>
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

    // Replaces the folders watched; folders that do not exist are left out. The system
    // takes a while over a folder of many files, so the watches are set on a thread of
    // their own; changes from then on are reported once they are all set. Returns what
    // becomes ready when they are set: a listing of the folders made after that misses no
    // file, as one added later is reported.
    std::shared_future<void> Watch(const QStringList& folders);

private:
    void ReadEvents();
    // Takes over the watches set by the thread, once it is done.
    void FinishAdding();

    Changed changed_;
    QStringList folders_;
#if defined(__linux__)
    int fd_ = -1;
    std::vector<int> watches_; // per folder, -1 when not watched
    QSocketNotifier* notifier_ = nullptr;
    std::thread adder_;
    std::vector<int> added_; // the thread's, until it is joined
    uint64_t generation_ = 0; // counts Watch calls
#else
    QFileSystemWatcher* watcher_ = nullptr;
#endif
};

} // namespace corvane
