#include "SafeWrite.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared {

namespace {

namespace fs = std::filesystem;

// An open file descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(-1); }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Twelve random hexadecimal digits for a temporary name.
constexpr std::size_t kTagDigits = 12;
constexpr std::string_view kTemporarySuffix = ".saving";
std::string RandomTag() {
    static thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device();
    }()};
    char tag[16];
    std::snprintf(tag, sizeof tag, "%0*llx", static_cast<int>(kTagDigits),
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    return tag;
}

// 0, or the error number of a write that could not be completed.
int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A file that takes nothing more is as full as one that says so.
        if (written == 0) return ENOSPC;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// What the temporary names for the file `name` begin with.
std::string TemporaryPrefix(const std::string& name) {
    return "." + name.substr(0, 64) + ".";
}

// The hidden name of a temporary file for the file `name`; the sweep knows it by its shape.
std::string TemporaryName(const std::string& name) {
    return TemporaryPrefix(name) + RandomTag() + std::string(kTemporarySuffix);
}

// Gives the unnamed file open as `fd` the name `name` in the folder `folder`.
int LinkUnnamed(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Without the privilege the call above needs: through the descriptor's own link.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Removes the temporary files for `name` that a killed writer left in the folder: those
// whose lock nobody holds (a living writer holds the lock of its own).
void SweepStaleTemporaries(int folder, const std::string& name) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    const std::string prefix = TemporaryPrefix(name);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view found = entry->d_name;
        if (found.size() != prefix.size() + kTagDigits + kTemporarySuffix.size() || !found.starts_with(prefix) ||
            !found.ends_with(kTemporarySuffix))
            continue;
        const int fd = ::openat(folder, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The folder `name` inside `parent`, made when missing; a link or a file there is refused.
int OpenSubfolder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The parts of a path relative to a folder, in its lexically normal form; empty when the
// path is absolute, leads out of the folder or names no file.
std::vector<std::string> PartsInside(const std::string& relative, fs::path& normal) {
    normal = fs::path(relative).lexically_normal();
    std::vector<std::string> parts;
    for (const auto& part : normal) parts.push_back(part.string());
    if (relative.empty() || normal.is_absolute() || parts.empty() || parts.front() == ".." ||
        parts.back().empty() || parts.back() == "." || parts.back() == "..")
        parts.clear();
    return parts;
}

// Walks the folders of parts (all but the last) down from the open folder dir, making
// those that are missing; a link or a file among them is refused. On failure: false and
// the reason, naming the folder reached from `shown`.
bool OpenFoldersOnTheWay(Descriptor& dir, const std::string& shown,
                         const std::vector<std::string>& parts, std::string& reason) {
    std::string reached = shown;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        reached = (fs::path(reached) / parts[i]).string();
        const int next = OpenSubfolder(dir.Get(), parts[i]);
        if (next < 0) {
            const bool notFolder = errno == ELOOP || errno == ENOTDIR;
            reason = reached + (notFolder ? " is a link or a file, not a folder"
                                          : ": " + std::string(std::strerror(errno)));
            return false;
        }
        dir.Reset(next);
    }
    return true;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

} // namespace

// ---- AtomicFile ---------------------------------------------------------------------------

AtomicFile::~AtomicFile() {
    Abandon();
    if (folder_ >= 0) ::close(folder_);
}

int AtomicFile::Open(int folder, const std::string& name, const Options& options) {
    Abandon();
    if (folder_ >= 0) ::close(folder_);
    folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) return errno;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return EISDIR;
    name_ = name;
    options_ = options;
    temporary_.clear();
    linkedTarget_ = false;
    SweepStaleTemporaries(folder_, name_);
    // A file with no name until it is complete: a process killed before then leaves nothing.
    file_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = file_ >= 0;
    int error = 0;
    // Where the folder's file system has no unnamed files: one created here and now, never
    // an existing file or a link planted under the name.
    for (int attempt = 0; attempt < 100 && file_ < 0; ++attempt) {
        temporary_ = TemporaryName(name);
        file_ = ::openat(folder_, temporary_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = file_ < 0 ? errno : 0;
        if (file_ < 0 && error != EEXIST) break;
    }
    if (file_ < 0) {
        temporary_.clear();
        return error;
    }
    // Held while the file lives: a sweep never takes the temporary file of a living writer.
    ::flock(file_, LOCK_EX);
    if (options.mode >= 0 && ::fchmod(file_, static_cast<mode_t>(options.mode)) != 0) {
        error = errno;
        Abandon();
        return error;
    }
    // Uncleared: only what is written is read.
    buffer_ = std::make_unique_for_overwrite<char[]>(options.buffer);
    buffered_ = 0;
    return 0;
}

int AtomicFile::Open(const std::string& path, const Options& options) {
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) return errno;
    return Open(dir.Get(), slash == std::string::npos ? path : path.substr(slash + 1), options);
}

int AtomicFile::Flush() {
    const int error = WriteAll(file_, buffer_.get(), buffered_);
    buffered_ = 0;
    return error;
}

int AtomicFile::Write(const void* data, std::size_t size) {
    if (file_ < 0) return EBADF;
    const char* bytes = static_cast<const char*>(data);
    if (buffered_ + size <= options_.buffer) {
        if (size > 0) std::memcpy(buffer_.get() + buffered_, bytes, size);
        buffered_ += size;
        return 0;
    }
    if (const int error = Flush()) return error;
    if (size >= options_.buffer) return WriteAll(file_, bytes, size);
    std::memcpy(buffer_.get(), bytes, size);
    buffered_ = size;
    return 0;
}

int AtomicFile::Link() {
    // Straight to the target when it is new: nothing stands in between.
    if (!options_.replace || ::faccessat(folder_, name_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        if (LinkUnnamed(file_, folder_, name_) == 0) {
            linkedTarget_ = true;
            return 0;
        }
        if (errno != EEXIST || !options_.replace) return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = TemporaryName(name_);
        if (LinkUnnamed(file_, folder_, temporary_) == 0) return 0;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    temporary_.clear();
    return error;
}

int AtomicFile::Commit() {
    if (file_ < 0) return EBADF;
    int error = Flush();
    if (!error && options_.sync && ::fsync(file_) != 0) error = errno;
    if (!error && unnamed_) error = Link();
    const int fd = file_;
    file_ = -1;
    // The lock stays, on a copy of the descriptor, until the file has its own name: another
    // writer's sweep never takes the temporary file between the close and the rename.
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Close reports a late write error.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && !temporary_.empty()) {
        const int moved = options_.replace
                              ? ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str())
                              : ::renameat2(folder_, temporary_.c_str(), folder_, name_.c_str(),
                                            RENAME_NOREPLACE);
        if (moved != 0) error = errno;
    }
    if (lock >= 0) ::close(lock);
    if (error) {
        if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
        else if (unnamed_ && linkedTarget_) ::unlinkat(folder_, name_.c_str(), 0);
        temporary_.clear();
        return error;
    }
    temporary_.clear();
    // The new name on the disk as well; a folder that cannot be flushed loses nothing here.
    if (options_.sync) ::fsync(folder_);
    return 0;
}

void AtomicFile::Abandon() {
    if (file_ < 0) return;
    ::close(file_);
    file_ = -1;
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
}

// ---- Whole files --------------------------------------------------------------------------

bool WriteInsideFolder(const std::string& folder, const std::string& relative,
                       std::string_view bytes, std::string& error, bool sync) {
    fs::path normal;
    const std::vector<std::string> parts = PartsInside(relative, normal);
    const std::string shown = (fs::path(folder) / normal).string();
    if (parts.empty()) {
        error = "cannot write " + shown + ": the path leads outside " + folder;
        return false;
    }
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        error = "cannot write " + shown + ": cannot open the folder " + folder + ": " +
                std::strerror(errno);
        return false;
    }
    std::string reason;
    if (!OpenFoldersOnTheWay(dir, folder, parts, reason)) {
        error = "cannot write " + shown + ": " + reason;
        return false;
    }
    AtomicFile file;
    AtomicFile::Options options;
    options.sync = sync;
    if (const int failure = file.Open(dir.Get(), parts.back(), options)) {
        error = "cannot write " + shown + ": cannot make a temporary file beside it: " +
                std::strerror(failure);
        return false;
    }
    int failure = file.Write(bytes);
    if (!failure) failure = file.Commit();
    if (failure) {
        error = "cannot write " + shown + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return WriteInsideFolder(".", path, bytes, error);
    return WriteInsideFolder(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1),
                             bytes, error);
}

bool MakeSubfolders(const std::string& folder, const std::vector<std::string>& names,
                    std::string& error) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        error = "cannot open the folder " + Quoted(folder) + " (" + std::strerror(errno) + ")";
        return false;
    }
    for (const std::string& name : names) {
        Descriptor sub(OpenSubfolder(dir.Get(), name));
        if (!sub.Valid()) {
            error = Quoted((fs::path(folder) / name).string()) +
                    " is not a folder (a link or a file stands there)";
            return false;
        }
    }
    return true;
}

// ---- StagingFolder ------------------------------------------------------------------------

StagingFolder::~StagingFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

bool StagingFolder::Make(const std::string& folder, const std::string& label,
                         const std::vector<std::string>& subfolders, std::string& error) {
    if (!MakeSubfolders(folder, subfolders, error)) return false;
    std::string pattern = (fs::path(folder) / ("." + label + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a folder in " + Quoted(folder) + " (" + std::strerror(errno) + ")";
        return false;
    }
    folder_ = folder;
    path_ = pattern;
    subfolders_ = subfolders;
    for (const std::string& name : subfolders) {
        std::error_code ec;
        fs::create_directory(fs::path(path_) / name, ec);
    }
    return true;
}

bool StagingFolder::Write(const std::string& relative, std::string_view bytes,
                          std::string& error) const {
    return WriteInsideFolder(path_, relative, bytes, error, false);
}

bool StagingFolder::Sync(std::string& error) const {
    Descriptor dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid() || ::syncfs(dir.Get()) != 0) {
        error = "cannot flush " + Quoted(folder_) + " to the disk (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool StagingFolder::SyncPlaced(std::string& error) const {
    std::vector<std::string> folders = {folder_};
    for (const std::string& name : subfolders_) folders.push_back((fs::path(folder_) / name).string());
    for (const std::string& folder : folders) {
        Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.Valid() || ::fsync(dir.Get()) != 0) {
            error = "cannot flush " + Quoted(folder) + " to the disk (" + std::strerror(errno) + ")";
            return false;
        }
    }
    return true;
}

bool StagingFolder::MoveIntoPlace(const std::string& relative, bool replace,
                                  std::string& error) const {
    fs::path normal;
    const std::vector<std::string> parts = PartsInside(relative, normal);
    const std::string target = (fs::path(folder_) / normal).string();
    auto fail = [&](const std::string& reason) {
        error = "cannot move " + Quoted(target) + " into place (" + reason + ")";
        return false;
    };
    if (parts.empty()) return fail("the path leads outside " + folder_);
    Descriptor from(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Descriptor to(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from.Valid() || !to.Valid()) return fail(std::strerror(errno));
    std::string reason;
    if (!OpenFoldersOnTheWay(from, path_, parts, reason) ||
        !OpenFoldersOnTheWay(to, folder_, parts, reason))
        return fail(reason);
    const char* name = parts.back().c_str();
    if (::renameat2(from.Get(), name, to.Get(), name, replace ? 0 : RENAME_NOREPLACE) != 0)
        return fail(std::strerror(errno));
    return true;
}

namespace {

constexpr const char* kJournal = ".journal";
constexpr const char* kReplaced = ".replaced";

// The journal's lines: the relative paths in the order they are moved.
std::string JournalText(const std::vector<std::string>& relatives) {
    std::string text;
    for (const std::string& relative : relatives) text += relative + "\n";
    return text;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

} // namespace

bool StagingFolder::MoveAllIntoPlace(const std::vector<Move>& moves, std::string& error) const {
    error.clear();
    std::vector<std::string> relatives;
    for (const Move& move : moves) relatives.push_back(move.relative);
    if (!WriteInsideFolder(path_, kJournal, JournalText(relatives), error)) return false;
    for (const auto& [relative, replace] : moves) {
        fs::path normal;
        if (PartsInside(relative, normal).empty()) {
            error = "cannot move " + Quoted(relative) + " into place (the path leads outside " +
                    folder_ + ")";
            break;
        }
        // What the move replaces is kept, by a second name, until all moves are done.
        const fs::path target = fs::path(folder_) / normal;
        const fs::path kept = fs::path(path_) / kReplaced / normal;
        std::error_code ec;
        if (replace && fs::symlink_status(target, ec).type() == fs::file_type::regular) {
            fs::create_directories(kept.parent_path(), ec);
            if (::link(target.c_str(), kept.c_str()) != 0) {
                error = "cannot keep " + Quoted(target.string()) + " while it is replaced (" +
                        std::strerror(errno) + ")";
                break;
            }
        }
        if (!MoveIntoPlace(relative, replace, error)) break;
        error.clear();
    }
    if (error.empty()) {
        // Done: without the journal, nothing is put back any more.
        if (::unlink((fs::path(path_) / kJournal).c_str()) == 0) {
            Descriptor dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.Valid()) ::fsync(dir.Get());
            return true;
        }
        error = "cannot complete the moves into " + Quoted(folder_) + " (" + std::strerror(errno) + ")";
    }
    std::string undo;
    if (!PutBack(relatives, undo)) error += "; " + undo;
    ::unlink((fs::path(path_) / kJournal).c_str());
    return false;
}

bool StagingFolder::PutBack(const std::vector<std::string>& relatives, std::string& error) const {
    bool ok = true;
    for (auto it = relatives.rbegin(); it != relatives.rend(); ++it) {
        fs::path normal;
        if (PartsInside(*it, normal).empty()) continue;
        const fs::path staged = fs::path(path_) / normal, target = fs::path(folder_) / normal;
        const fs::path kept = fs::path(path_) / kReplaced / normal;
        if (Exists(staged)) continue; // never moved
        // Moved: the file it replaced goes back, or the new one goes.
        const bool back = Exists(kept) ? ::rename(kept.c_str(), target.c_str()) == 0
                                       : ::unlink(target.c_str()) == 0 || errno == ENOENT;
        if (!back) {
            error = "cannot put " + Quoted(target.string()) + " back (" + std::strerror(errno) + ")";
            ok = false;
        }
    }
    Descriptor dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
    return ok;
}

int StagingFolder::Recover(const std::string& folder, const std::string& label,
                           std::vector<std::string>& messages) {
    int cleared = 0;
    std::error_code ec;
    const std::string prefix = "." + label + "-";
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
        std::error_code kind;
        if (fs::symlink_status(entry.path(), kind).type() != fs::file_type::directory) continue;
        StagingFolder left;
        left.folder_ = folder;
        left.path_ = entry.path().string();
        std::string journal, error;
        const fs::path journalPath = entry.path() / kJournal;
        if (Exists(journalPath)) {
            std::ifstream in(journalPath, std::ios::binary);
            std::vector<std::string> relatives;
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) relatives.push_back(line);
            if (!left.PutBack(relatives, error)) {
                messages.push_back(error);
                left.path_.clear(); // kept for the next try
                continue;
            }
        }
        ++cleared; // removed with `left`
    }
    return cleared;
}

// ---- FolderLock ---------------------------------------------------------------------------

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    // Removed while it is held: whoever waits on the removed file finds it gone and takes
    // a new one (see Take), so that nothing stays behind in the folder.
    ::unlink(path_.c_str());
    ::close(fd_);
}

bool FolderLock::Take(const std::string& folder, const std::string& name,
                      const std::function<void()>& waiting, std::string& error) {
    const std::string path = (fs::path(folder) / name).string();
    bool told = false;
    for (;;) {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = "cannot take the lock " + Quoted(path) + " (" +
                    (fd < 0 ? std::string(std::strerror(errno)) : "it is not a regular file") + ")";
            if (fd >= 0) ::close(fd);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK && waiting && !told) {
                waiting();
                told = true;
            }
            int taken;
            while ((taken = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
            if (taken != 0) {
                error = "cannot take the lock " + Quoted(path) + " (" + std::strerror(errno) + ")";
                ::close(fd);
                return false;
            }
        }
        // Still the file at the path: the one who held it may have removed it meanwhile.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = fd;
            path_ = path;
            return true;
        }
        ::close(fd);
    }
}

} // namespace shared
