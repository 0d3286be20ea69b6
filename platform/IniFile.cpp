#include "platform/IniFile.h"

#include "platform/Exception.h"

#include "SafeWrite.h"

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
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string text;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return std::nullopt;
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

// Rewrites the open file in place from the first byte that changes. The room is reserved
// first, so a full disk fails before anything is overwritten.
bool RewriteInPlace(int fd, const std::string& before, const std::string& after) {
    size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
    if (after.size() > before.size()) {
        int err = posix_fallocate(fd, 0, static_cast<off_t>(after.size()));
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) return false;
    }
    return WriteAll(fd, std::string_view(after).substr(same), static_cast<off_t>(same)) &&
           ftruncate(fd, static_cast<off_t>(after.size())) == 0 && fsync(fd) == 0;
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
        fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    if (!ok && !tempMade && fd >= 0 && (err == EACCES || err == EPERM || err == EROFS))
        ok = RewriteInPlace(fd, *before, text);
    if (fd >= 0) ok = (close(fd) == 0) && ok;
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
