/*
 * Splits and rewrites paths by whole characters: a PathSyntax gives the separators and a lead-byte
 * test. The scans skip each trail byte, so a trail byte equal to a separator or dot never counts
 * as one. LastOf drives the extension, folder and name functions.
 */
#include "platform/Paths.h"

namespace platform {

bool NoLeadBytes(unsigned char) { return false; }

bool Cp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

namespace {
constexpr size_t npos = std::string_view::npos;

// The position of the last character that is one of chars, counting whole characters only.
size_t LastOf(std::string_view path, std::string_view chars, LeadByteTest isLeadByte) {
    size_t found = npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i; // the trail byte belongs to this character
            continue;
        }
        // With lead bytes, a trail byte never reaches this test, because the loop skips it.
        if (chars.find(path[i]) != npos) found = i;
    }
    return found;
}

// Whether the last character of path is a single-byte character equal to c.
bool EndsWithChar(std::string_view path, char c, LeadByteTest isLeadByte) {
    size_t last = npos;
    for (size_t i = 0; i < path.size(); ++i) {
        last = i;
        if (isLeadByte(static_cast<unsigned char>(path[i]))) ++i;
    }
    // With the code page 932 test, "a\x81\\" gives last 1, not 2: the backslash is a trail byte,
    // so this is false.
    return last != npos && last == path.size() - 1 && path[last] == c;
}
} // namespace

std::string ChangeFileExt(std::string_view path, std::string_view ext, const PathSyntax& syntax) {
    std::string stops(syntax.separators);
    stops += '.';
    size_t i = LastOf(path, stops, syntax.isLeadByte);
    std::string result(path);
    // "a/b.txt" finds the dot at 3 and gives "a/b"+ext; "d.x/f" finds '/' last and keeps the name
    // whole.
    if (i != npos && path[i] == '.') result.resize(i);
    return result.append(ext);
}

std::string ExtractFilePath(std::string_view path, const PathSyntax& syntax) {
    size_t i = LastOf(path, syntax.separators, syntax.isLeadByte);
    // The separator stays: "a/b/c" gives "a/b/"; no separator gives "".
    return std::string(i == npos ? std::string_view() : path.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view path, const PathSyntax& syntax) {
    size_t i = LastOf(path, syntax.separators, syntax.isLeadByte);
    return std::string(i == npos ? path : path.substr(i + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view path, const PathSyntax& syntax) {
    // The first separator in the syntax is the one appended.
    const char delimiter = syntax.separators.front();
    std::string result(path);
    if (!EndsWithChar(path, delimiter, syntax.isLeadByte)) result += delimiter;
    return result;
}

} // namespace platform
