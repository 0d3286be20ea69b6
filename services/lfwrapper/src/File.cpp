#include "File.h"

#include "RegularFile.h"

#include "Common.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lf {

std::string WriteProblem(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "read-only folder";
    case EROFS: return "read-only disk";
    case ENOENT: return "the folder does not exist";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "a folder of that name is in the way";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case ENAMETOOLONG: return "the name is too long";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EIO: return "the disk reported an error";
    default: return std::strerror(error);
    }
}

OutputFile::OutputFile(std::string path, std::string what, uint64_t size) : path_(std::move(path)), what_(std::move(what))
{
    // A page of buffer makes two writes of every row of a wide image. A large file gets a
    // larger buffer; a small one keeps the page, as fresh memory for a larger buffer costs
    // more page faults than the writes it saves. Nothing is forced to the disk before the
    // rename: a render can be made again, and no caller waits for the disk.
    constexpr size_t kLarge = size_t{1} << 20, kBuffer = size_t{1} << 18;
    shared::AtomicFile::Options options;
    options.sync = false;
    if (size >= kLarge)
        options.buffer = kBuffer;
    if (int error = file_.Open(path_, options))
        throw Failure("could not write " + Quote(path_) + ": " + WriteProblem(error));
}

void OutputFile::Fail(int error)
{
    file_.Abandon();
    throw Failure("could not write " + Quote(path_) + ": " + WriteProblem(error));
}

void OutputFile::Write(const void* data, size_t size)
{
    if (!file_.IsOpen())
        throw Failure(what_ + " " + Quote(path_) + " is already closed");
    if (int error = file_.Write(data, size))
        Fail(error);
}

void OutputFile::Commit()
{
    if (!file_.IsOpen())
        throw Failure(what_ + " " + Quote(path_) + " is already closed");
    if (int error = file_.Commit())
        throw Failure("could not write " + Quote(path_) + ": " + WriteProblem(error));
}

FilePtr OpenRegularFile(const std::string& path, uint64_t* size, std::string* error)
{
    FilePtr none(nullptr, std::fclose);
    const int fd = shared::OpenRegularFile(path, *size, *error);
    if (fd < 0)
        return none;
    FilePtr f(::fdopen(fd, "rb"), std::fclose);
    if (!f) {
        *error = std::strerror(errno);
        ::close(fd);
        return none;
    }
    return f;
}

std::string ReadWholeFile(const std::string& path, const std::string& what, size_t limit)
{
    uint64_t size = 0;
    std::string error;
    FilePtr f = OpenRegularFile(path, &size, &error);
    if (!f)
        throw Failure("cannot open " + what + " " + Quote(path) + ": " + error);
    std::string content;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        content.append(buffer, n);
        if (content.size() > limit)
            throw Failure(what + " " + Quote(path) + " is larger than " + std::to_string(limit >> 20) + " MB");
    }
    if (std::ferror(f.get()))
        throw Failure("cannot read " + what + " " + Quote(path) + ": " + std::strerror(errno));
    return content;
}

} // namespace lf
