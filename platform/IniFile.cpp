#include "platform/IniFile.h"

#include "platform/Exception.h"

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

// One line of the file: [begin, end) without its line end, next = start of the next line.
struct Line {
    size_t begin, end, next;
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t next = nl == std::string::npos ? text.size() : nl + 1;
        size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') --end;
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

std::string LineEnd(const std::string& text) {
    size_t nl = text.find('\n');
    return nl != std::string::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes text to a temporary file beside path and renames it into place.
bool ReplaceFile(const std::string& path, const std::string& text) {
    std::string temp = FolderOf(path) + "/.ini-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat st {};
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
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

    std::string text;
    if (auto existing = ReadFile(fileName_)) text = std::move(*existing);
    else if (access(fileName_.c_str(), F_OK) == 0) throw Exception(failure); // exists, unreadable

    Location loc = Find(text, section, key);
    const std::string eol = LineEnd(text);
    if (loc.keyFound) {
        text.replace(loc.valueBegin, loc.valueEnd - loc.valueBegin, value);
    } else {
        std::string entry = key + "=" + value + eol;
        size_t at = loc.sectionFound ? loc.sectionEnd : text.size();
        // A last line without its line end gets one before anything follows it.
        if (at > 0 && text[at - 1] != '\n') {
            text.insert(at, eol);
            at += eol.size();
        }
        if (!loc.sectionFound) entry = "[" + section + "]" + eol + entry;
        text.insert(at, entry);
    }
    if (!ReplaceFile(fileName_, text)) throw Exception(failure);
}

} // namespace platform
