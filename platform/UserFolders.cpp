/*
 * Finds the user's home, config and data folders, and makes chains of folders. An absolute
 * variable comes first; otherwise the folder is the account's home, or home plus a fixed suffix.
 * Returned folders lose trailing separators, except a lone root.
 */
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The variable's value when it is an absolute path; "" otherwise.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The variable, else home + below; "" without a home folder.
std::string BaseFolder(const char* variable, const char* below) {
    std::string folder = AbsoluteVariable(variable);
    if (!folder.empty()) return WithoutTrailingSeparators(folder);
    const std::string home = HomeFolder();
    // A home of "/" would give "//.config", so it is dropped to give "/.config".
    return home.empty() ? std::string() : (home == "/" ? "" : home) + below;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string HomeFolder() {
    std::string home = AbsoluteVariable("HOME");
    if (home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    return home.empty() ? home : WithoutTrailingSeparators(home);
}

std::string UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }

std::string UserDataFolder() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

bool MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    // Each folder from the top down: the missing ones made, the others left as they are.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // Searching from 1 skips the leading '/': "/a/b" gives "/a", then the whole "/a/b" once
        // end is npos.
        const std::string folder = path.substr(0, end);
        // A prefix ending in '/' comes from doubled separators ("/a//b" gives "/a/") and is
        // skipped; an existing entry is accepted here.
        if (!folder.empty() && folder.back() != '/' && mkdir(folder.c_str(), mode) != 0 &&
            errno != EEXIST)
            return false;
        if (end == std::string::npos) break;
    }
    // EEXIST also holds for a file, so the result checks that the last entry is a folder.
    return IsFolder(path);
}

} // namespace platform
