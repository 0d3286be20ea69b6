#include "platform/LayeredIniFile.h"

#include "platform/Paths.h"
#include "platform/UserFolders.h"

namespace platform {
namespace {

// Stands for a missing key: no value read from a file holds a line end.
const std::string Missing = "\n";

} // namespace

std::string LayeredIniFile::ReadString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const {
    const std::string own = own_.ReadString(section, key, Missing);
    if (own != Missing) return own;
    if (base_.FileName().empty()) return defaultValue;
    return base_.ReadString(section, key, defaultValue);
}

void LayeredIniFile::WriteString(const std::string& section, const std::string& key,
                                 const std::string& value) {
    if (!base_.FileName().empty()) {
        if (own_.ReadString(section, key, Missing) == Missing) {
            const std::string base = base_.ReadString(section, key, Missing);
            if (base != Missing && base == value) return;
        }
        // A folder that cannot be made leaves the write to fail and say so.
        const std::string folder = ExtractFilePath(own_.FileName());
        if (!folder.empty()) MakeFolders(folder);
    }
    own_.WriteString(section, key, value);
}

} // namespace platform
