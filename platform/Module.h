#pragma once
#include <string>

namespace platform {

// A loaded shared object; nullptr means none.
using ModuleHandle = void*;

// Loads a module from a path. nullptr on failure; LastModuleError() tells why.
ModuleHandle LoadModule(const std::string& path);
// Loads a module by bare file name through the standard library search (the program's
// RUNPATH $ORIGIN first). nullptr on failure.
ModuleHandle LoadModuleByName(const std::string& fileName);
// The exported entry of that name, or nullptr.
void* GetModuleEntry(ModuleHandle module, const char* name);
void FreeModule(ModuleHandle module);
// The loader's text for the last failure of this thread.
std::string LastModuleError();

} // namespace platform
