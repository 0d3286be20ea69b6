/*
 * Reads a file whole into memory, up to kMaxSourceBytes, and turns every failure into a message
 * that starts with the quoted path. ReadSourceFile opens the path as given and follows links.
 * ReadInsideFolder first resolves both the folder and the named file with realpath and refuses a
 * result outside the folder. It then opens the file again from a descriptor of the folder, one
 * component at a time, with O_NOFOLLOW. Both readers end in ReadOpenFile, which checks what the
 * open descriptor is and how large it is before reading.
 */
#include "SourceFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

// Owns one descriptor and closes it when destroyed or when Reset replaces it, so the chain of
// directories walked in ReadInsideFolder keeps only the latest one open. A negative value means
// none and is never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so that two owners never close the same descriptor.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Reads the open file whole after checking what it is and its size; on failure the words
// that follow the file's quoted name.
bool ReadOpenFile(int fd, std::string& bytes, std::string& why)
{
    struct stat st {};
    // fstat checks the object actually opened, not whatever the path may name by now.
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    // Directories, pipes and devices stop here; the O_NONBLOCK the callers open with lets opening
    // a FIFO return at once instead of waiting for a writer.
    if (!S_ISREG(st.st_mode)) {
        why = "is not a file";
        return false;
    }
    auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > kMaxSourceBytes) {
        // Sizes are whole MB rounded down by the shift: 600 MB and a few bytes reads "is 600 MB;
        // files over 512 MB are not imported".
        why = "is " + std::to_string(size >> 20) + " MB; files over " + std::to_string(kMaxSourceBytes >> 20) +
              " MB are not imported";
        return false;
    }
    // The buffer is sized from fstat. A file that shrinks while it is read ends the loop with n ==
    // 0 and is refused; one that grows has only its first size bytes read.
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = n == 0 ? "was cut short while it was read" : std::string("cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The real path of path, or empty.
std::string RealPath(const fs::path& path)
{
    // Given nullptr, realpath allocates the result with malloc, so it is copied and then freed. On
    // failure errno is left as realpath set it, and ReadInsideFolder reads it.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string out = real;
    std::free(real);
    return out;
}

} // namespace

std::string Quote(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

bool ReadSourceFile(const fs::path& path, std::string& bytes, std::string& error)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) {
        // errno is read here, before any other call can change it; ENOENT gets its own wording.
        error = Quote(path) + (errno == ENOENT ? " does not exist"
                                               : " cannot be read (" + std::string(std::strerror(errno)) + ")");
        return false;
    }
    std::string why;
    if (!ReadOpenFile(fd.Get(), bytes, why)) {
        error = Quote(path) + " " + why;
        return false;
    }
    return true;
}

bool ReadInsideFolder(const fs::path& folder, const std::string& relative, std::string& bytes, std::string& error,
                      bool* leadsOut)
{
    if (leadsOut)
        *leadsOut = false;
    const fs::path named = folder / relative;
    auto refuse = [&](const std::string& why) {
        error = Quote(named) + " " + why;
        return false;
    };
    // An empty folder stands for the current directory, matching folder / relative, which is then
    // relative.
    std::string base = RealPath(folder.empty() ? fs::path(".") : folder);
    if (base.empty())
        return refuse("cannot be read (its folder cannot be opened)");
    std::string real = RealPath(named);
    if (real.empty())
        return refuse(errno == ENOENT || errno == ENOTDIR ? "does not exist"
                                                          : "cannot be read (" + std::string(std::strerror(errno)) + ")");
    // With base "/data/src" the prefix is "/data/src/", so "/data/src2/a.png" does not match.
    // Requiring real to be longer than the prefix refuses the folder itself.
    std::string prefix = base == "/" ? base : base + "/";
    if (real.size() <= prefix.size() || real.compare(0, prefix.size(), prefix) != 0) {
        if (leadsOut)
            *leadsOut = true;
        return refuse("leads out of its folder (to \"" + real + "\"), and is not read");
    }
    // Every part of the real path below the folder, opened without following a link.
    Descriptor at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.Valid())
        return refuse("cannot be read (its folder cannot be opened)");
    std::vector<std::string> parts;
    // For real "/data/src/maps/a.png" the parts are "maps" and "a.png", walked from the folder's
    // descriptor.
    for (const auto& part : fs::path(real.substr(prefix.size())))
        parts.push_back(part.string());
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        // Inner parts must be directories and the last is opened nonblocking. O_NOFOLLOW makes any
        // component that has become a link fail with ELOOP or ENOTDIR, which counts as leading
        // out.
        int fd = ::openat(at.Get(), parts[i].c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (last ? O_NONBLOCK : O_DIRECTORY));
        if (fd < 0) {
            if (leadsOut)
                *leadsOut = errno == ELOOP || errno == ENOTDIR;
            return refuse(errno == ELOOP || errno == ENOTDIR ? "was changed into a link while it was read, and is not read"
                                                             : "cannot be read (" + std::string(std::strerror(errno)) + ")");
        }
        // Each opened component replaces its parent, and Reset closes the parent; after the loop
        // at holds the file itself.
        at.Reset(fd);
    }
    std::string why;
    if (!ReadOpenFile(at.Get(), bytes, why))
        return refuse(why);
    return true;
}

} // namespace corvane_import
