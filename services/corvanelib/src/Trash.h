// The desktop's trash, as file managers keep it: a file goes to files/ of a trash folder
// with a line of its own in info/ (NAME.trashinfo: where it was and when it went), so that a
// file manager can put it back. The trash of the user's home, $XDG_DATA_HOME/Trash, takes
// files of the volume it is on; a file of another volume goes to that volume's
// $topdir/.Trash/$uid (when an administrator made .Trash a sticky folder, not a link) or
// else $topdir/.Trash-$uid, made for the user.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// The trash folder for a file (absolute path); empty and the reason when it has none.
std::string TrashFolderFor(const std::string& path, std::string& error);

// Moves the files (absolute paths, on one volume) to their trash, in order; the first that
// cannot go stops the move, and those moved already are put back. False and the reason
// then, and every file where it was.
bool MoveToTrash(const std::vector<std::string>& paths, std::string& error);

} // namespace corvane
