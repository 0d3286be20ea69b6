#pragma once
#include <string>

namespace platform {

// An ini (profile) file: "[Section]" lines followed by "key=value" lines. A line ends in
// CR LF, LF or a lone CR; the last line may have no line end.
//
// Reading: a missing file, section or key gives the default; section and key names match
// without regard to ASCII case; the first of duplicate keys wins; the value is trimmed of
// blanks and of one pair of enclosing quotes.
//
// Writing changes only the value of the first matching key, or appends the key to its
// section, or appends the section and the key; every other byte of the file stays as it
// was, line ends and a byte-order mark included. A write that would leave the file as it
// is touches nothing and succeeds. Otherwise the file must be a regular file (not a link)
// that this process may write, or be missing from a folder it may write. It is replaced
// through a temporary file in the same folder, so a failed write never leaves a truncated
// file; when the folder takes no new file, it is rewritten in place. Any failure raises
// platform::Exception "Unable to write to <path>".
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
