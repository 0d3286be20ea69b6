#pragma once
#include "platform/IniFile.h"

#include <string>

namespace platform {

// A settings file laid over another: the user's own file over the one a program brings.
//
// Reading takes a key from the own file when it has the key (even with an empty value),
// else from the base file, else the default. Writing goes to the own file alone, as
// IniFile writes, except that a write which leaves what reading gives as it is touches
// nothing: the own file lacks the key and the base file holds that value already. So the
// own file holds only what was changed, and comes into being with the first change. Its
// folder and the folders above it are made when missing (MakeFolders) before it is
// written. Without a base file this is IniFile exactly, its folder never made.
class LayeredIniFile {
public:
    explicit LayeredIniFile(std::string ownFile, std::string baseFile = {})
        : own_(std::move(ownFile)), base_(std::move(baseFile)) {}

    // The file that takes the writes.
    const std::string& FileName() const { return own_.FileName(); }
    const std::string& BaseFileName() const { return base_.FileName(); }
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Raises platform::Exception "Unable to write to <own file>" as IniFile does.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

private:
    IniFile own_;
    IniFile base_;
};

} // namespace platform
