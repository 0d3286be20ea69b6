/*
 * Each function derives one file or folder location from the executable's path. Installed decides
 * between the two layouts by reading the settings file beside the program. Installed layouts are
 * built under the user's config or data folder plus the program's subfolder. When that base folder
 * is unknown, the result is "" rather than a path.
 */
#include "host/FileLocations.h"

#include "corvane/CorvaneLibrary.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"

namespace locations {
namespace {

// The folder of the program's own files in the user's folders.
const char* const UserSubfolder = "tavrel";
const char* const UserSettingsName = "Tavrel.ini";
const char* const ImageName = "Tavrel.tga";
const char* const LibraryName = "library";
// What the material service keeps in a library besides its materials.
const char* const LibrarySubfolders[] = {CVN_LIBRARY_PREVIEW_FOLDER, CVN_LIBRARY_TEXTURE_FOLDER};

// The user's folder for the program under a base folder; "" without one.
std::string UserFolderUnder(const std::string& base) {
    // Returning "" here keeps callers from building a path at the filesystem root. They test the
    // result for empty before appending file names.
    if (base.empty()) return {};
    return platform::IncludeTrailingPathDelimiter(base) + UserSubfolder + platform::PathDelimiter;
}

} // namespace

bool Installed(const std::string& executablePath) {
    // The settings file is read anew on every call. Any value other than exactly "1", including
    // the "" default for a missing key, counts as not installed.
    return platform::IniFile(ProgramSettingsFile(executablePath))
               .ReadString("Install", "UserFolders", "") == "1";
}

std::string ProgramFolder(const std::string& executablePath) {
    return platform::ExtractFilePath(executablePath);
}

std::string ProgramSettingsFile(const std::string& executablePath) {
    return platform::ChangeFileExt(executablePath, ".ini");
}

std::string SettingsFile(const std::string& executablePath) {
    if (!Installed(executablePath)) return ProgramSettingsFile(executablePath);
    const std::string folder = UserFolderUnder(platform::UserConfigFolder());
    return folder.empty() ? folder : folder + UserSettingsName;
}

platform::LayeredIniFile Settings(const std::string& executablePath) {
    // Installed, the user's file is passed first, ahead of the file beside the program.
    if (!Installed(executablePath)) return platform::LayeredIniFile(ProgramSettingsFile(executablePath));
    return platform::LayeredIniFile(SettingsFile(executablePath), ProgramSettingsFile(executablePath));
}

std::string ImageFile(const std::string& executablePath) {
    if (!Installed(executablePath)) return ProgramFolder(executablePath) + ImageName;
    const std::string folder = UserFolderUnder(platform::UserDataFolder());
    return folder.empty() ? folder : folder + ImageName;
}

std::string SampleLibrary(const std::string& executablePath) {
    return ProgramFolder(executablePath) + LibraryName + platform::PathDelimiter;
}

std::string UserLibrary() {
    const std::string folder = UserFolderUnder(platform::UserDataFolder());
    return folder.empty() ? folder : folder + LibraryName + platform::PathDelimiter;
}

std::string PaletteFolders(const std::string& executablePath) {
    if (!Installed(executablePath)) return SampleLibrary(executablePath);
    // The user's library comes first, one folder per line. With no user data folder, the first
    // line is empty.
    return UserLibrary() + "\n" + SampleLibrary(executablePath);
}

bool MakeUserFolders(const std::string& executablePath) {
    if (!Installed(executablePath)) return true;
    const std::string library = UserLibrary();
    if (library.empty()) return false;
    bool made = true;
    // Making `made` the right-hand operand keeps every subfolder attempted after an earlier
    // failure. The result is false if any attempt failed.
    for (const char* subfolder : LibrarySubfolders)
        made = platform::MakeFolders(library + subfolder) && made;
    return made;
}

} // namespace locations
