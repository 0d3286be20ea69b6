/*
 * Queries about the process and the file system: the executable's path read from /proc/self/exe,
 * whether a path is a regular file, and a path's nearest existing folder. AllocConsole only
 * flushes standard output, and succeeds once per process.
 */
#include "platform/System.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // A result that fills the buffer may have been cut, so the buffer doubles (4096 to 8192)
        // and the link is read again.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NearestExistingFolder(const std::string& path) {
    if (path.empty()) return {};
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(path, error).lexically_normal();
    if (error) return {};
    // A trailing separator leaves an empty last part ("/a/b/"); taking the parent drops it, giving
    // "/a/b".
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    for (;;) {
        if (std::filesystem::is_directory(folder, error)) return folder.string();
        if (!folder.has_relative_path()) return {};
        folder = folder.parent_path();
    }
}

bool AllocConsole() {
    static bool allocated = false;
    if (allocated) return false;
    allocated = true;
    std::fflush(stdout);
    return true;
}

} // namespace platform
