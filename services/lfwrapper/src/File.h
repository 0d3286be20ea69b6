#pragma once
// A file written through a temporary file beside it: the target appears whole, when Commit
// renames the temporary file into place, or not at all. The temporary file has a random
// name and is created exclusively (an existing file or a link under that name is never
// opened); the rename replaces a link at the target itself, never the file it points to.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace lf {

// Why a file could not be written, in the words a user reads: "read-only folder", "the disk
// is full", ... (the system's own text for a rare error).
std::string WriteProblem(int error);

class AtomicFile {
public:
    // Creates the temporary file; a Failure naming the path and the reason when that is
    // impossible. what (for instance "the image") names the file in other messages; size, when
    // known, is the number of bytes that will be written, which sets the size of the buffer.
    AtomicFile(std::string path, std::string what, uint64_t size = 0);
    // An uncommitted file is removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const void* data, size_t size);
    void Commit();
    const std::string& Path() const { return path_; }

private:
    [[noreturn]] void Fail(int error);

    std::string path_, what_, temp_;
    std::unique_ptr<char[]> buffer_; // the stream's buffer for a large file, outliving it
    FILE* file_ = nullptr;
};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Opens a regular file for reading, with its size in *size. A folder, a pipe or a device is
// refused without waiting on it. On failure: an empty pointer and the reason in *error.
FilePtr OpenRegularFile(const std::string& path, uint64_t* size, std::string* error);

// The whole content of a file; a Failure naming what and the path when it cannot be read or
// is larger than limit bytes.
std::string ReadWholeFile(const std::string& path, const std::string& what, size_t limit);

} // namespace lf
