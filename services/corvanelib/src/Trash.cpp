/*
 * Moves files into the desktop trash. TrashFolderFor chooses the home trash when the file is on
 * its device, and otherwise a per-user folder at the top of the file's volume, making files/ and
 * info/ as needed. MoveToTrash claims an entry name by creating its .trashinfo exclusively, writes
 * the path and deletion date, and then renames the file in. When any file fails, the files already
 * moved are renamed back in reverse order and their info files are removed.
 */
#include "Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string DataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is absolute; otherwise HOME/.local/share is used, or "/"
    // in place of HOME when HOME is unset or relative.
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] == '/' ? home : "/") + "/.local/share";
}

bool DeviceOf(const std::string& path, dev_t& device) {
    struct stat info {};
    // lstat gives a link's own device rather than its target's.
    if (lstat(path.c_str(), &info) != 0) return false;
    device = info.st_dev;
    return true;
}

// A folder that is a real folder of ours (not a link), made with the modes given when missing.
bool RealFolder(const std::string& path, mode_t mode) {
    // A folder that already exists is accepted, but it must then be a real folder and not a link,
    // and owned by the effective user.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// The topmost folder of the volume that holds path.
std::string TopOf(const std::string& path, dev_t device) {
    fs::path top = fs::path(path).parent_path();
    // Walks up while the parent is on the same device, and stops at "/" or at a mount: for
    // /mnt/usb/a/f on a device mounted at /mnt/usb, the walk goes /mnt/usb/a, then /mnt/usb, stops
    // at /mnt, and gives "/mnt/usb".
    while (top.has_relative_path()) {
        dev_t up = 0;
        if (!DeviceOf(top.parent_path().string(), up) || up != device) break;
        top = top.parent_path();
    }
    return top.string();
}

// "%" and the bytes a URI may not hold as they are, escaped; "/" kept.
std::string Escaped(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        // Letters, digits and these marks are kept; any other byte becomes %XY: a space (0x20)
        // gives "%20".
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) out += char(c);
        else out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    // Local time with no zone, the form a trashinfo DeletionDate takes.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

struct Moved {
    std::string from, to, info;
};

} // namespace

std::string TrashFolderFor(const std::string& path, std::string& error) {
    dev_t device = 0;
    if (!DeviceOf(path, device)) {
        error = "cannot find " + path + ": " + std::strerror(errno);
        return {};
    }
    const std::string home = DataHome() + "/Trash";
    dev_t homeDevice = 0;
    fs::path existing = home;
    while (!existing.empty() && !DeviceOf(existing.string(), homeDevice)) existing = existing.parent_path();
    if (!existing.empty() && homeDevice == device) {
        std::error_code ec;
        // A failure here is ignored because RealFolder checks the outcome.
        fs::create_directories(DataHome(), ec);
        if (RealFolder(home, 0700) && RealFolder(home + "/files", 0700) && RealFolder(home + "/info", 0700))
            return home;
        error = "the trash " + home + " cannot be used (it is not a folder of yours)";
        return {};
    }
    const std::string top = TopOf(path, device);
    const std::string uid = std::to_string(geteuid());
    // An administrator's shared trash: a sticky folder, not a link.
    struct stat shared {};
    const std::string sharedTrash = top + "/.Trash";
    // lstat makes a link fail S_ISDIR, and the sticky bit is required.
    if (lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const std::string mine = sharedTrash + "/" + uid;
        if (RealFolder(mine, 0700) && RealFolder(mine + "/files", 0700) && RealFolder(mine + "/info", 0700))
            return mine;
    }
    const std::string own = top + "/.Trash-" + uid;
    if (RealFolder(own, 0700) && RealFolder(own + "/files", 0700) && RealFolder(own + "/info", 0700)) return own;
    error = "the volume of " + path + " has no trash that can be used (" + own + " cannot be made)";
    return {};
}

bool MoveToTrash(const std::vector<std::string>& paths, std::string& error) {
    std::vector<Moved> moved;
    const auto putBack = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            // The info file is removed only when the file did get back to where it was.
            if (std::rename(it->to.c_str(), it->from.c_str()) == 0) unlink(it->info.c_str());
        }
    };
    for (const std::string& path : paths) {
        const std::string trash = TrashFolderFor(path, error);
        if (trash.empty()) {
            putBack();
            return false;
        }
        const bool home = trash == DataHome() + "/Trash";
        // The entry's name: the file's, or with a number when that is taken. The info file,
        // made exclusively, claims it.
        const fs::path file(path);
        const std::string stem = file.stem().string(), extension = file.extension().string();
        std::string name, info;
        int fd = -1;
        // Tries "a.png", then "a.2.png" and so on up to 9999, skipping names taken in files/;
        // O_EXCL makes the info file claim the name, EEXIST moves on, and any other error stops.
        for (int n = 1; n < 10000 && fd < 0; ++n) {
            name = n == 1 ? file.filename().string() : stem + "." + std::to_string(n) + extension;
            info = trash + "/info/" + name + ".trashinfo";
            struct stat there {};
            if (lstat((trash + "/files/" + name).c_str(), &there) == 0) continue;
            fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            error = "cannot write in the trash " + trash + ": " + std::strerror(errno);
            putBack();
            return false;
        }
        // The home trash names the file by its whole path; a volume's, from the volume's top.
        dev_t device = 0;
        DeviceOf(path, device);
        // A volume's trash records the path from the volume's top: /mnt/usb/a/f becomes "a/f".
        const std::string shown = home ? path : fs::path(path).lexically_relative(TopOf(path, device)).string();
        const std::string text = "[Trash Info]\nPath=" + Escaped(shown) + "\nDeletionDate=" + Now() + "\n";
        const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
        const bool closed = close(fd) == 0;
        const std::string target = trash + "/files/" + name;
        // The info file is written before the rename, and is removed again when the write, the
        // close or the rename fails.
        if (!written || !closed || std::rename(path.c_str(), target.c_str()) != 0) {
            error = "cannot move " + path + " to the trash " + trash + ": " + std::strerror(errno);
            unlink(info.c_str());
            putBack();
            return false;
        }
        // Recorded only after the rename succeeds, so putBack touches only files that did move.
        moved.push_back(Moved{path, target, info});
    }
    return true;
}

} // namespace corvane
