// Writing files so that a failed write leaves the old one as it was, and so that no link
// planted in the folder can send the bytes anywhere else. The program's settings file, the
// renderer's images and scene files, the material service's files and the importer's all
// go this one way.
//
// The bytes go to an unnamed file in the target's folder, flushed to the disk and only then
// given a name, so that a process killed while writing leaves nothing behind. A new target
// gets its name at once; an existing one is replaced by a rename from a hidden temporary
// name. Where the file system has no unnamed files, the bytes go to a temporary file made
// exclusively under that name (never opened through a link, never an existing file). Such
// names are hidden and end in ".saving" so that no listing takes them for files of the
// folder, and what a killed writer left under them is swept away by the next write of the
// same file. A link at the target's own name is replaced, not followed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shared {

// A file written beside its target and put in its place whole by Commit, or not at all.
// Failures give the error number (errno) they met; 0 is success.
class AtomicFile {
public:
    struct Options {
        // Flushed to the disk before the rename, and the folder's new name after it.
        bool sync = true;
        // The permission bits of the new file; -1: 0666 less the process's umask.
        int mode = -1;
        // false: Commit fails with EEXIST when a file of the target's name exists.
        bool replace = true;
        // Bytes of buffer for the writes; a larger one saves writes of a large file.
        std::size_t buffer = 4096;
    };

    AtomicFile() = default;
    // An uncommitted temporary file is removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file for the file `name` of the open folder `folder` (a
    // descriptor, which is duplicated).
    int Open(int folder, const std::string& name, const Options& options);
    // The same for the file at `path`, whose folder is opened as the path gives it.
    int Open(const std::string& path, const Options& options);
    bool IsOpen() const { return file_ >= 0; }

    int Write(const void* data, std::size_t size);
    int Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Completes the file and renames it over the target. On failure the temporary file is
    // removed and the target left as it was. The file is closed either way.
    int Commit();
    // Closes and removes the temporary file.
    void Abandon();

private:
    int Flush();
    // Names the complete unnamed file: the target itself when it is new, else a temporary.
    int Link();

    int folder_ = -1, file_ = -1;
    bool unnamed_ = false, linkedTarget_ = false;
    std::string name_, temporary_;
    Options options_;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
};

// Writes bytes as the file `relative` under `folder`. `relative` must stay inside the
// folder: it is taken in its lexically normal form, and one that is absolute or leads out
// through ".." is refused. The folders on its way are made when missing and must be real
// folders: a link among them is refused, so nothing lands outside `folder`. `folder` itself
// is taken as it is given. On failure: false, a message naming the file in error, and the
// target untouched. sync false leaves the flush to the disk to the caller.
bool WriteInsideFolder(const std::string& folder, const std::string& relative,
                       std::string_view bytes, std::string& error, bool sync = true);

// The same for a path whose folder exists: writes bytes as the file at `path`.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

// Makes the subfolders named inside `folder` when they are missing; a link or a file standing
// for one is refused. On failure: false and a message.
bool MakeSubfolders(const std::string& folder, const std::vector<std::string>& names,
                    std::string& error);

// A hidden folder made inside a folder for files that go into it together: each is made
// here, then moved to its place in the folder once all of them are complete. Removed, with
// what is left in it, when it goes.
class StagingFolder {
public:
    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Makes ".<label>-XXXXXX" inside `folder` with the subfolders named, and the same
    // subfolders of `folder` (see MakeSubfolders). On failure: false and a message.
    bool Make(const std::string& folder, const std::string& label,
              const std::vector<std::string>& subfolders, std::string& error);
    // The staging folder's path, for those who write into it themselves.
    const std::string& Path() const { return path_; }
    // Writes bytes as the file `relative` of the staging folder (see WriteInsideFolder),
    // without flushing it to the disk: Sync does that for every file at once.
    bool Write(const std::string& relative, std::string_view bytes, std::string& error) const;
    // Flushes what the staging folder holds to the disk, whoever wrote it, before it moves.
    bool Sync(std::string& error) const;
    // Flushes the folder's new names (and those of its subfolders named at Make) after moves.
    bool SyncPlaced(std::string& error) const;
    // Moves the staged file `relative` to the same place in the folder. An existing file
    // there is replaced only when replace is set; otherwise the move fails.
    bool MoveIntoPlace(const std::string& relative, bool replace, std::string& error) const;
    // Moves the staged files of `moves`, in order, to the same places in the folder: all of
    // them or none. Their list is written down first (a journal in the staging folder), and
    // each file a move replaces is kept in the staging folder until the last move is done;
    // a failed move puts back what the moves before it changed, and a process killed on the
    // way leaves what Recover puts back. On failure: false and a message.
    struct Move {
        std::string relative;
        bool replace = false; // see MoveIntoPlace
    };
    bool MoveAllIntoPlace(const std::vector<Move>& moves, std::string& error) const;
    // Puts back what processes killed while moving files out of staging folders
    // ".<label>-*" of `folder` left, and removes those folders. Only for a caller that knows
    // no other process is using them (one that holds the folder's lock). Gives the number of
    // folders cleared; a message for each one that could not be.
    static int Recover(const std::string& folder, const std::string& label,
                       std::vector<std::string>& messages);

private:
    // Undoes the moves of the journaled files `relatives`, as far as they went.
    bool PutBack(const std::vector<std::string>& relatives, std::string& error) const;

    std::string folder_, path_;
    std::vector<std::string> subfolders_;
};

// An exclusive lock on the file `name` inside `folder` (made when missing; a link or
// anything but a regular file there is refused), held while the object lives and removed
// with it: processes that take the lock of one folder take turns. When another process
// holds it, `waiting` is called once and the lock is then waited for.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Take(const std::string& folder, const std::string& name,
              const std::function<void()>& waiting, std::string& error);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace shared
