#include "platform/IniFile.h"

#include "platform/Exception.h"

#include "RegularFile.h"
#include "SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// No settings file is larger; a larger one is neither read into memory nor rewritten.
constexpr std::size_t kMaxIniSize = std::size_t{64} << 20;

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// One line of the file: [begin, end) is its text, [end, next) its line end: CR LF, LF or
// a lone CR, or nothing for a last line without one.
struct Line {
    size_t begin, end, next;
    bool Terminated() const { return next > end; }
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        size_t next = text.size();
        if (end == std::string::npos) end = text.size();
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') next = end + 2;
        else next = end + 1;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// Where a key's value lies in the text, and where its section ends.
struct Location {
    bool sectionFound = false;
    size_t sectionEnd = 0;      // just after the section's last non-blank line
    bool keyFound = false;
    size_t valueBegin = 0, valueEnd = 0;
};

Location Find(const std::string& text, const std::string& section, const std::string& key) {
    Location loc;
    bool inSection = false;
    for (const Line& l : SplitLines(text)) {
        std::string_view line(text.data() + l.begin, l.end - l.begin);
        if (auto name = SectionName(line)) {
            if (inSection) break; // the first matching section is the one
            inSection = EqualNoCase(*name, section);
            if (inSection) {
                loc.sectionFound = true;
                loc.sectionEnd = l.next;
            }
            continue;
        }
        if (!inSection) continue;
        if (!Trim(line).empty()) loc.sectionEnd = l.next;
        size_t eq = line.find('=');
        if (loc.keyFound || eq == std::string_view::npos) continue;
        std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        if (EqualNoCase(Trim(line.substr(0, eq)), key)) {
            loc.keyFound = true;
            loc.valueBegin = l.begin + eq + 1;
            loc.valueEnd = l.end;
        }
    }
    return loc;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::string text, error;
    if (!shared::ReadRegularFile(path, kMaxIniSize, text, error)) return std::nullopt;
    return text;
}

// The line end new lines get: the file's first one, LF for a file without any.
std::string LineEnd(const std::string& text) {
    for (const Line& l : SplitLines(text))
        if (l.Terminated()) return text.substr(l.end, l.next - l.end);
    return "\n";
}

bool WriteAll(int fd, std::string_view text, off_t offset) {
    while (!text.empty()) {
        ssize_t n = pwrite(fd, text.data(), text.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
        offset += n;
    }
    return true;
}

// Writes text to a new temporary file beside path and renames it over path (see
// SafeWrite.h), with the permission bits mode. Sets errno and gives false when no temporary
// file could be made.
bool ReplaceThroughTemporary(const std::string& path, const std::string& text, mode_t mode,
                             bool& tempMade) {
    shared::AtomicFile file;
    shared::AtomicFile::Options options;
    options.mode = static_cast<int>(mode);
    int error = file.Open(path, options);
    tempMade = error == 0;
    if (!error) error = file.Write(text);
    if (!error) error = file.Commit();
    errno = error;
    return error == 0;
}

// Whether the open file holds exactly `expected` (read back through the descriptor).
bool Holds(int fd, const std::string& expected) {
    std::string read(expected.size() + 1, '\0');
    size_t done = 0;
    while (done < read.size()) {
        const ssize_t n = pread(fd, read.data() + done, read.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done == expected.size() && std::string_view(read.data(), done) == expected;
}

// Puts `text` in the open file, which holds `held`, from the first byte that changes,
// and checks that it reads back.
bool Overwrite(int fd, const std::string& held, const std::string& text) {
    size_t same = 0;
    while (same < held.size() && same < text.size() && held[same] == text[same]) ++same;
    return WriteAll(fd, std::string_view(text).substr(same), static_cast<off_t>(same)) &&
           ftruncate(fd, static_cast<off_t>(text.size())) == 0 && fsync(fd) == 0 &&
           Holds(fd, text);
}

// Rewrites the open file in place, for a folder that takes no new file. The room is
// reserved first without changing the file's size, so a full disk fails before anything is
// overwritten; a write that fails or does not read back is undone with the old bytes.
bool RewriteInPlace(int fd, const std::string& before, const std::string& after) {
    if (after.size() > before.size()) {
        const int err =
            fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(after.size())) == 0 ? 0 : errno;
        if (err != 0 && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) return false;
    }
    if (Overwrite(fd, before, after)) return true;
    const int err = errno;
    // What the failed write left, put back as it was; it holds at most `after`'s bytes.
    std::string left(std::max(before.size(), after.size()), '\0');
    const ssize_t n = pread(fd, left.data(), left.size(), 0);
    left.resize(n > 0 ? static_cast<size_t>(n) : 0);
    Overwrite(fd, left, before);
    errno = err;
    return false;
}

// Puts text in place of the file, which held `before` (nullopt: there was none). A file
// that would not change is left alone. An existing file must be a regular file, not a
// link, that this process may write; it is replaced through a temporary file, or, where
// its folder takes no new file, rewritten in place.
bool StoreFile(const std::string& path, const std::optional<std::string>& before,
               const std::string& text) {
    if (before && *before == text) return true;
    int fd = -1;
    mode_t mode = 0644;
    if (before) {
        // Read as well: a rewrite in place is checked by reading it back.
        fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return false;
        }
        mode = st.st_mode & 07777;
    }
    bool tempMade = false;
    bool ok = ReplaceThroughTemporary(path, text, mode, tempMade);
    int err = errno;
    if (!ok && !tempMade && fd >= 0 && (err == EACCES || err == EPERM || err == EROFS)) {
        ok = RewriteInPlace(fd, *before, text);
    }
    // The file was replaced whole or not at all, or rewritten, flushed and read back:
    // closing the descriptor can lose nothing more.
    if (fd >= 0) close(fd);
    return ok;
}

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    auto text = ReadFile(fileName_);
    if (!text) return defaultValue;
    Location loc = Find(*text, section, key);
    if (!loc.keyFound) return defaultValue;
    std::string_view value =
        Trim(std::string_view(*text).substr(loc.valueBegin, loc.valueEnd - loc.valueBegin));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    const std::string failure = "Unable to write to " + fileName_;
    if (section.empty() || key.empty() || value.find_first_of("\r\n") != std::string::npos)
        throw Exception(failure);

    std::optional<std::string> before = ReadFile(fileName_);
    if (!before && access(fileName_.c_str(), F_OK) == 0) throw Exception(failure); // unreadable
    std::string text = before.value_or(std::string());

    Location loc = Find(text, section, key);
    const std::string eol = LineEnd(text);
    if (loc.keyFound) {
        text.replace(loc.valueBegin, loc.valueEnd - loc.valueBegin, value);
    } else {
        std::string entry = key + "=" + value + eol;
        size_t at = loc.sectionFound ? loc.sectionEnd : text.size();
        // A last line without its line end gets one before anything follows it. Only the
        // last line can lack one, and only the end of the file can follow it.
        std::vector<Line> lines = SplitLines(text);
        if (at == text.size() && !lines.empty() && !lines.back().Terminated()) {
            text.insert(at, eol);
            at += eol.size();
        }
        if (!loc.sectionFound) entry = "[" + section + "]" + eol + entry;
        text.insert(at, entry);
    }
    if (!StoreFile(fileName_, before, text)) throw Exception(failure);
}

} // namespace platform
