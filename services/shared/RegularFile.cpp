/*
 * Opens a path for reading without blocking, uses fstat on the open descriptor to refuse anything
 * but a regular file, then turns blocking reads back on. ReadRegularFile builds on that open and
 * reads the whole file in 64 KiB chunks within a byte limit. Both report failure through the error
 * string, which OpenRegularFile clears first.
 */
#include "RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared {

int OpenRegularFile(const std::string& path, uint64_t& size, std::string& error,
                    RegularFileOptions options) {
    error.clear();
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                      (options.noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = errno == ELOOP && options.noFollow ? "it is a link" : std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // The type is checked on the descriptor already open, so the file inspected is the one that
    // will be read, whatever the path names later.
    if (::fstat(fd, &info) != 0)
        error = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
    else if (const int mode = ::fcntl(fd, F_GETFL);
             mode < 0 || ::fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0)
        error = std::strerror(errno);
    if (!error.empty()) {
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                     std::string& error, RegularFileOptions options) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, size, error, options);
    if (fd < 0) return false;
    bool ok = size <= limit;
    if (!ok) error = "it is larger than " + std::to_string(limit) + " bytes";
    bytes.clear();
    if (ok) bytes.reserve(static_cast<std::size_t>(size));
    // To the end as it is now: the file may have grown or shrunk since it was looked at.
    char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            error = "it is larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // A failed read never hands back part of a file.
    if (!ok) bytes.clear();
    return ok;
}

} // namespace shared
