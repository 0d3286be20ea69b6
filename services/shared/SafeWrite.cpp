#include "SafeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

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
    // Closes now, reporting what close says (a late write error shows here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string LastError() { return std::strerror(errno); }

// Twelve random hexadecimal digits for a temporary name.
std::string RandomTag() {
    static thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device();
    }()};
    char tag[16];
    std::snprintf(tag, sizeof tag, "%012llx",
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    return tag;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The folder `name` inside `parent`, made when missing; a link or a file there is refused.
int OpenSubfolder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

bool WriteInsideFolder(const std::string& folder, const std::string& relative,
                       std::string_view bytes, std::string& error) {
    const fs::path normal = fs::path(relative).lexically_normal();
    const std::string shown = (fs::path(folder) / normal).string();
    std::vector<std::string> parts;
    for (const auto& part : normal) parts.push_back(part.string());
    if (relative.empty() || normal.is_absolute() || parts.empty() || parts.front() == ".." ||
        parts.back().empty() || parts.back() == "." || parts.back() == "..") {
        error = "cannot write " + shown + ": the path leads outside " + folder;
        return false;
    }

    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        error = "cannot write " + shown + ": cannot open the folder " + folder + ": " +
                LastError();
        return false;
    }
    std::string reached = folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        reached = (fs::path(reached) / parts[i]).string();
        const int next = OpenSubfolder(dir.Get(), parts[i]);
        if (next < 0) {
            const bool notFolder = errno == ELOOP || errno == ENOTDIR;
            error = "cannot write " + shown + ": " + reached +
                    (notFolder ? " is a link or a file, not a folder" : ": " + LastError());
            return false;
        }
        dir.Reset(next);
    }

    const std::string& name = parts.back();
    // Hidden, and ending in neither the material's nor the image's extension, so that no
    // listing of the folder takes it for one of its files.
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && !file.Valid(); ++attempt) {
        temporary = "." + name.substr(0, 64) + "." + RandomTag() + ".saving";
        file.Reset(::openat(dir.Get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.Valid() && errno != EEXIST) break;
    }
    if (!file.Valid()) {
        error = "cannot write " + shown + ": cannot make a temporary file beside it: " +
                LastError();
        return false;
    }
    bool ok = WriteAll(file.Get(), bytes) && ::fsync(file.Get()) == 0;
    int failure = ok ? 0 : errno;
    if (!file.Close() && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::renameat(dir.Get(), temporary.c_str(), dir.Get(), name.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        error = "cannot write " + shown + ": " + std::strerror(failure);
        ::unlinkat(dir.Get(), temporary.c_str(), 0);
        return false;
    }
    // The new name on the disk as well; a folder that cannot be flushed loses nothing here.
    ::fsync(dir.Get());
    return true;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return WriteInsideFolder(".", path, bytes, error);
    return WriteInsideFolder(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1),
                             bytes, error);
}

} // namespace corvane
