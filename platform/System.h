#pragma once
#include <string>

namespace platform {

// The running executable's full path.
std::string ExecutablePath();
// True for an existing file only, not for a folder.
bool FileExists(const std::string& path);
// The path itself when it is an existing folder, else its nearest parent that is one,
// without a trailing separator (a relative path counts from the working folder); empty
// when there is none.
std::string NearestExistingFolder(const std::string& path);
// Gives the process its console. Standard output and standard error serve as the console
// here, so this only flushes what is pending.
// True the first time, false afterwards (a process has at most one console).
bool AllocConsole();

} // namespace platform
