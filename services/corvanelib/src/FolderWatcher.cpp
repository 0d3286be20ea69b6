/*
 * Watches a list of folders and reports changes through the Changed callback, identified by each
 * folder's index in that list. On Linux, one non-blocking inotify descriptor is read through a
 * QSocketNotifier. Watch removes the old watches, disables the notifier and starts a thread that
 * adds one watch per folder into added_. That thread then queues FinishAdding back to this
 * object's thread, which joins the thread, moves added_ into watches_ and enables the notifier
 * again. ReadEvents drains the descriptor, groups file names per folder and calls the callback at
 * most once per folder. Elsewhere, QFileSystemWatcher names no files, so each of its reports asks
 * for the whole folder.
 */
#include "FolderWatcher.h"

#if defined(__linux__)
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <utility>
#include <unistd.h>
#else
#include <QFileSystemWatcher>
#endif

namespace corvane {

FolderWatcher::FolderWatcher(QObject* parent, Changed changed)
    : QObject(parent), changed_(std::move(changed)) {
#if defined(__linux__)
    // Non-blocking, so the read loop in ReadEvents ends once the queue is empty instead of
    // waiting. If this fails, fd_ stays negative, no notifier is made, and Watch only returns a
    // ready future.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
    }
#else
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        // Only paths in folders_ are reported, and their index there is the folder number passed
        // on.
        const int folder = static_cast<int>(folders_.indexOf(path));
        if (folder >= 0) changed_(folder, {}, true);
    });
#endif
}

FolderWatcher::~FolderWatcher() {
#if defined(__linux__)
    // The adder thread uses fd_ and writes added_, so it is joined before the descriptor is
    // closed.
    if (adder_.joinable()) adder_.join();
    delete notifier_;
    if (fd_ >= 0) close(fd_);
#endif
}

std::shared_future<void> FolderWatcher::Watch(const QStringList& folders) {
    std::promise<void> set;
    std::shared_future<void> ready = set.get_future().share();
#if defined(__linux__)
    if (fd_ < 0) {
        set.set_value();
        return ready;
    }
    // Joins an earlier adder and takes its watches, so the loop below also removes the watches
    // that thread set.
    FinishAdding();
    for (int wd : watches_)
        if (wd >= 0) inotify_rm_watch(fd_, wd);
    watches_.clear();
    folders_ = folders;
    // A FinishAdding still queued from an earlier call sees a different generation and does
    // nothing. Otherwise it would join this newer thread early and block this thread while the
    // watches are set.
    const uint64_t generation = ++generation_;
    // Until the watches are known, events wait in the queue of the system.
    notifier_->setEnabled(false);
    // The thread gets its own byte copies of the paths and never reads folders_.
    std::vector<QByteArray> paths;
    for (const QString& folder : folders_) paths.push_back(folder.toLocal8Bit());
    adder_ = std::thread([this, paths = std::move(paths), generation, set = std::move(set)]() mutable {
        // Writes are reported when the file is closed and as they happen, so that a file
        // being written is looked at again once it is complete.
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;
        // Adds one entry per folder, in order, so index f in added_ matches folders_. A failed
        // add, such as for a folder that does not exist or is not a directory under IN_ONLYDIR,
        // leaves -1.
        for (const QByteArray& path : paths) added_.push_back(inotify_add_watch(fd_, path.constData(), mask));
        // The future becomes ready as soon as every watch is set, before FinishAdding runs. Events
        // arriving meanwhile stay queued in the kernel.
        set.set_value();
        QMetaObject::invokeMethod(this, [this, generation] {
            if (generation == generation_) FinishAdding();
        }, Qt::QueuedConnection);
    });
#else
    if (!folders_.isEmpty()) watcher_->removePaths(folders_);
    folders_ = folders;
    for (const QString& folder : folders_) watcher_->addPath(folder);
    set.set_value();
#endif
    return ready;
}

void FolderWatcher::FinishAdding() {
#if defined(__linux__)
    // Does nothing when no thread is pending, so the calls from Watch and from the queued lambda
    // can both happen.
    if (!adder_.joinable()) return;
    adder_.join();
    watches_ = std::exchange(added_, {});
    notifier_->setEnabled(true);
#endif
}

void FolderWatcher::ReadEvents() {
#if defined(__linux__)
    // One name list and one whole-folder flag per folder, all reported after the queue is drained.
    std::vector<QStringList> names(static_cast<std::size_t>(folders_.size()));
    std::vector<bool> everything(static_cast<std::size_t>(folders_.size()), false);
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // Reads until the queue is empty (EAGAIN) or an error occurs; an interrupted read is
        // retried.
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Each record is a header followed by len name bytes; a record cut off at the buffer's end
        // stops the parse.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const ssize_t next = at + static_cast<ssize_t>(sizeof event) + event.len;
            if (next > got) break;
            // Events were lost, so every folder is marked to be looked at whole.
            if (event.mask & IN_Q_OVERFLOW) {
                everything.assign(everything.size(), true);
            } else {
                // Checks every folder, because one wd can stand for two entries when the same
                // folder is listed twice.
                for (std::size_t f = 0; f < watches_.size(); ++f) {
                    if (watches_[f] != event.wd) continue;
                    // The folder itself went away or its watch ended, so its file names say
                    // nothing useful.
                    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                        everything[f] = true;
                    } else if (event.len > 0) {
                        const char* name = buffer + at + sizeof event;
                        // The name is NUL-padded up to len; strnlen drops the padding.
                        names[f] << QString::fromLocal8Bit(name, static_cast<qsizetype>(strnlen(name, event.len)));
                    }
                }
            }
            at = next;
        }
    }
    for (std::size_t f = 0; f < names.size(); ++f) {
        // A whole-folder mark wins over any names gathered for that folder.
        if (everything[f]) changed_(static_cast<int>(f), {}, true);
        else if (!names[f].isEmpty()) {
            // A file being written yields repeated IN_MODIFY events and then IN_CLOSE_WRITE, so
            // the same name can appear many times.
            names[f].removeDuplicates();
            changed_(static_cast<int>(f), names[f], false);
        }
    }
#endif
}

} // namespace corvane
