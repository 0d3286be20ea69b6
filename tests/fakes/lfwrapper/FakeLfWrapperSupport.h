#pragma once
// Puts a fake renderer service behind the bare name "LfWrapper.dll" and reads back the calls
// it recorded. The folder must be one that the test executable's library search covers
// (its RUNPATH, or LD_LIBRARY_PATH).
#include <string>
#include <vector>

namespace fakelf {

// Copies the file at source to folder/LfWrapper.dll: written under another name first and
// renamed into place, so a module loaded before from that path is never overwritten.
void Install(const std::string& source, const std::string& folder);
// Removes folder/LfWrapper.dll if it is there.
void Uninstall(const std::string& folder);

// The calls that the fake loaded by the binding (LfWrapperHandle) recorded since it was
// loaded or cleared, one a line, as "Name(arg, arg) = result" with texts quoted, vectors
// as [x, y, z] and "= result" for calls that make something. Empty when no fake is loaded.
std::vector<std::string> Calls();
void ClearCalls();

} // namespace fakelf
