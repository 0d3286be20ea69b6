#include "TextureSet.h"

#include "SourceFiles.h"

namespace fs = std::filesystem;

namespace corvane_import {

bool CollectTextureSetFolder(const fs::path& folder, Collected&, std::string& error)
{
    error = Quote(folder) + " is a folder; texture-set folders are not read yet";
    return false;
}

bool CollectTextureSetZip(const fs::path& zip, Collected&, std::string& error)
{
    error = Quote(zip) + " is a zip archive; texture-set archives are not read yet";
    return false;
}

} // namespace corvane_import
