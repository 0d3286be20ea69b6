#pragma once
// The user's own folders, as the XDG base directory rules name them: a variable that is
// unset, empty or not an absolute path counts as unset, and the folder is then the one
// under the home folder. Paths come without a trailing separator; "" when there is no home
// folder to put them under.
#include <string>
#include <sys/types.h>

namespace platform {

// $HOME when it is an absolute path, else the home folder of the user's account.
std::string HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config: where the user's settings go.
std::string UserConfigFolder();
// $XDG_DATA_HOME, else ~/.local/share: where the user's own data go.
std::string UserDataFolder();
// Makes the folder and every missing folder above it, each with the permission bits mode
// (0700 unless told: the base directory rules ask that of folders made for the user).
// Folders that exist, or links to folders, are taken as they are: these are the user's
// own. True when the path is a folder afterwards.
bool MakeFolders(const std::string& path, mode_t mode = 0700);

} // namespace platform
