#pragma once
#include <string>
#include <string_view>

namespace platform {

// Whether a byte begins a double-byte character in the text's code page.
using LeadByteTest = bool (*)(unsigned char);

bool NoLeadBytes(unsigned char);       // UTF-8 and single-byte code pages
bool Cp932LeadByte(unsigned char);     // 0x81-0x9F and 0xE0-0xFC

// How paths are spelled: the characters that end a folder name (the first is the one
// appended) and the code page's lead bytes. A byte that follows a lead byte is never taken
// for a separator.
struct PathSyntax {
    std::string_view separators;
    LeadByteTest isLeadByte;
};

inline constexpr PathSyntax NativePaths{"/", NoLeadBytes};
inline constexpr PathSyntax WindowsCp932Paths{"\\:", Cp932LeadByte};
inline constexpr char PathDelimiter = '/';

// The path with its extension (the text from the last "." after the last separator)
// replaced by ext; ext is appended when there is none.
std::string ChangeFileExt(std::string_view path, std::string_view ext,
                          const PathSyntax& syntax = NativePaths);
// Up to and including the last separator; empty when there is none.
std::string ExtractFilePath(std::string_view path, const PathSyntax& syntax = NativePaths);
// The text after the last separator; the whole text when there is none.
std::string ExtractFileName(std::string_view path, const PathSyntax& syntax = NativePaths);
// The path with the delimiter appended unless its last character is one.
std::string IncludeTrailingPathDelimiter(std::string_view path,
                                         const PathSyntax& syntax = NativePaths);

} // namespace platform
