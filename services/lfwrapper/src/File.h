#pragma once
// The files the renderer writes and reads. A file is written through a temporary file beside
// it (see SafeWrite.h): the target appears whole, when Commit renames the temporary file into
// place, or not at all.
#include "SafeWrite.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace lf {

// Why a file could not be written, in the words a user reads: "read-only folder", "the disk
// is full", ... (the system's own text for a rare error).
std::string WriteProblem(int error);

// A file the renderer writes, its failures raised as Failures in a user's words.
class OutputFile {
public:
    // Creates the temporary file; a Failure naming the path and the reason when that is
    // impossible. what (for instance "the image") names the file in other messages; size, when
    // known, is the number of bytes that will be written, which sets the size of the buffer.
    OutputFile(std::string path, std::string what, uint64_t size = 0);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, size_t size);
    void Commit();
    const std::string& Path() const { return path_; }

private:
    [[noreturn]] void Fail(int error);

    std::string path_, what_;
    shared::AtomicFile file_; // removed unless committed
};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Opens a regular file for reading, with its size in *size. A folder, a pipe or a device is
// refused without waiting on it. On failure: an empty pointer and the reason in *error.
FilePtr OpenRegularFile(const std::string& path, uint64_t* size, std::string* error);

// The whole content of a file; a Failure naming what and the path when it cannot be read or
// is larger than limit bytes.
std::string ReadWholeFile(const std::string& path, const std::string& what, size_t limit);

} // namespace lf
