#pragma once
// A file written through a temporary file beside it: the target appears whole, when Commit
// renames the temporary file into place, or not at all.
#include <cstdint>
#include <cstdio>
#include <string>

namespace lf {

// Why a file could not be written, in the words a user reads: "read-only folder", "the disk
// is full", ... (the system's own text for a rare error).
std::string WriteProblem(int error);

class AtomicFile {
public:
    // Creates the temporary file; a Failure naming the path and the reason when that is
    // impossible. what (for instance "the image") names the file in other messages.
    AtomicFile(std::string path, std::string what);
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
    FILE* file_ = nullptr;
};

// The whole content of a file; a Failure naming what and the path when it cannot be read or
// is larger than limit bytes.
std::string ReadWholeFile(const std::string& path, const std::string& what, size_t limit);

} // namespace lf
