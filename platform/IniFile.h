#pragma once
#include <string>

namespace platform {

// An ini (profile) file: "[Section]" lines followed by "key=value" lines.
//
// Reading: a missing file, section or key gives the default; section and key names match
// without regard to ASCII case; the first of duplicate keys wins; the value is trimmed of
// blanks and of one pair of enclosing quotes.
//
// Writing changes only the value of the first matching key, or appends the key to its
// section, or appends the section and the key; every other byte of the file stays as it
// was, line ends and a byte-order mark included. The file is replaced through a temporary
// file in the same folder, so a failed write never leaves a truncated file. Any failure
// raises platform::Exception "Unable to write to <path>".
class IniFile {
public:
    explicit IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

private:
    std::string fileName_;
};

} // namespace platform
