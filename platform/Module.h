#pragma once
#include <string>

namespace platform {

// A loaded shared object; nullptr means none.
using ModuleHandle = void*;

// Loads a module from a path. nullptr on failure; LastModuleError() tells why.
ModuleHandle LoadModule(const std::string& path);
// Loads a module by bare file name as the loader would for the calling object: a module
// already loaded under that name, else the first folder of LD_LIBRARY_PATH, the caller's
// RUNPATH (the program's is $ORIGIN) and the system folders that holds the file, else the
// loader's cache. nullptr on failure.
ModuleHandle LoadModuleByName(const std::string& fileName);
// The exported entry of that name, or nullptr.
void* GetModuleEntry(ModuleHandle module, const char* name);
void FreeModule(ModuleHandle module);
// Why the last load or entry lookup of this thread failed: the dynamic loader's text, which
// names the file and, for a lookup, the entry; or what SetModuleError recorded since. Kept
// for the caller to show: the loader itself reports nothing.
std::string LastModuleError();
// Records a reason met while a loaded module was being taken into use (an entry that
// failed, say), for LastModuleError.
void SetModuleError(std::string reason);

} // namespace platform
