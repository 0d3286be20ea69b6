#pragma once
// The material library service binding: loads CorvaneLib.dll once per run, resolves its
// entries by name into process-wide entry variables, and unloads it at exit. The rest of
// the program reaches the service only through these variables.

#include "platform/Exception.h"
#include "platform/Module.h"

#include <stdint.h>
#include <string>

// The service's declarations give each entry's function type. They sit in a namespace of
// their own so that the entry variables below can bear the entries' names; the host never
// links the service, so nothing here refers to the service's symbols.
namespace cvn_api {
#include "CorvaneLib.h"
}

// The entry variables, one per entry of the service's list (CVN_ENTRIES, in resolution
// order), named after it: the resolved entry or none (nullptr). An optional entry may be none
// while the service is loaded; none of them is set while it is not. They live in a namespace of their own, brought into the global one: a global
// variable may not share its name with a function of C linkage, even one declared in
// another namespace (GCC lets it pass, Clang does not).
namespace cvn_entries {
#define TAVREL_CORVANE_DECLARE_ENTRY(Name, Required)                                       \
    extern decltype(&cvn_api::CorvaneLibrary##Name) CorvaneLibrary##Name;
CVN_ENTRIES(TAVREL_CORVANE_DECLARE_ENTRY)
#undef TAVREL_CORVANE_DECLARE_ENTRY
} // namespace cvn_entries
using namespace cvn_entries;

// The module of the loaded service; nullptr while it is not loaded.
extern platform::ModuleHandle CorvaneLibHandle;

// The error of this binding. Raised only for a missing entry, and caught by the loader.
class ECorvaneError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The entry of the loaded service exported under exactly this name. Raises ECorvaneError
// "Cannt load proc <name> : in CorvaneLib.dll!" when there is none.
void* GetCorvaneProc(const std::string& name);

// The text the service wrote into a buffer of size bytes: up to its first zero byte, or all
// of it when there is none.
std::string BufferText(const char* buffer, size_t size);

// Stands in for a service without CorvaneLibraryGetAPIProperty: an empty text and 0, or 1
// without writing anything when the buffer has no room.
int32_t DefaultGetAPIProperty(int32_t first, char* buffer, int32_t size);

// Loads the service from folder + "CorvaneLib.dll" (folder ends in a separator), resolves
// its entries and tells it the application window and the folder. Does nothing when the
// service is already loaded. Never raises: a service that cannot be loaded, lacks a
// required entry or fails while being told about the host is given up silently and left
// not loaded.
void LoadCorvaneLibrary(const std::string& folder);

// Unloads the service when it is loaded; afterwards no entry is set.
void UnloadCorvaneLibrary();

// Whether the service is loaded.
inline bool CorvaneLibraryLoaded() { return CorvaneLibHandle != nullptr; }
