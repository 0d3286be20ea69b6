#include "File.h"

#include "Common.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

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

AtomicFile::AtomicFile(std::string path, std::string what, uint64_t size) : path_(std::move(path)), what_(std::move(what))
{
    static std::mt19937_64 names{std::random_device{}()};
    int error = 0;
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFull));
        temp_ = path_ + suffix;
        // Created here and now, never an existing file or a link planted under the name.
        int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = errno;
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            error = errno;
            if (!file_) {
                ::close(fd);
                std::remove(temp_.c_str());
                break;
            }
        } else if (error != EEXIST) {
            break;
        }
    }
    if (!file_)
        throw Failure("could not write " + Quote(path_) + ": " + WriteProblem(error));
    // The stream's own buffer is a page, which makes two writes of every row of a wide image.
    // A large file gets a buffer of its own; a small one keeps the page, as fresh memory for
    // a larger buffer costs more page faults than the writes it saves.
    constexpr size_t kLarge = size_t{1} << 20, kBuffer = size_t{1} << 18;
    if (size >= kLarge) {
        buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
        std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
    }
}

AtomicFile::~AtomicFile()
{
    if (file_) {
        std::fclose(file_);
        std::remove(temp_.c_str());
    }
}

void AtomicFile::Fail(int error)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    std::remove(temp_.c_str());
    throw Failure("could not write " + Quote(path_) + ": " + WriteProblem(error));
}

void AtomicFile::Write(const void* data, size_t size)
{
    if (!file_)
        throw Failure(what_ + " " + Quote(path_) + " is already closed");
    if (size && std::fwrite(data, 1, size, file_) != size)
        Fail(errno);
}

void AtomicFile::Commit()
{
    if (!file_)
        throw Failure(what_ + " " + Quote(path_) + " is already closed");
    if (std::fflush(file_) != 0 || std::ferror(file_))
        Fail(errno);
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0)
        Fail(errno);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        int error = errno;
        std::remove(temp_.c_str());
        throw Failure("could not write " + Quote(path_) + ": " + WriteProblem(error));
    }
}

FilePtr OpenRegularFile(const std::string& path, uint64_t* size, std::string* error)
{
    FilePtr none(nullptr, std::fclose);
    error->clear();
    // Without waiting: opening a pipe for reading would block until a writer comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = std::strerror(errno);
        return none;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        *error = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        *error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    if (!error->empty()) {
        ::close(fd);
        return none;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FilePtr f(::fdopen(fd, "rb"), std::fclose);
    if (!f) {
        *error = std::strerror(errno);
        ::close(fd);
        return none;
    }
    *size = static_cast<uint64_t>(st.st_size);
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
