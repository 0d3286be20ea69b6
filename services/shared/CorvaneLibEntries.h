#pragma once
// The material service's entries as a C++ table made from CVN_ENTRIES: one pointer for each
// entry, named after it without the "CorvaneLibrary" prefix, found by name in a loaded
// module. For the programs that load the service themselves (tools, tests, benchmarks, fuzz
// targets).
#include "CorvaneLib.h"

namespace corvanelib {

// The exported name of every entry, in the order of the list.
inline constexpr const char* kEntryNames[] = {
#define CVN_ENTRY_NAME(name, required) "CorvaneLibrary" #name,
    CVN_ENTRIES(CVN_ENTRY_NAME)
#undef CVN_ENTRY_NAME
};

struct Entries {
#define CVN_ENTRY_POINTER(name, required) decltype(&::CorvaneLibrary##name) name = nullptr;
    CVN_ENTRIES(CVN_ENTRY_POINTER)
#undef CVN_ENTRY_POINTER

    // Looks every entry up with find(exported name), which gives its address or null. The
    // result is the exported name of the first entry not found, or null when every one was.
    template <class Find>
    const char* Resolve(Find&& find)
    {
        const char* missing = nullptr;
#define CVN_ENTRY_RESOLVE(name, required)                                                   \
    this->name = reinterpret_cast<decltype(this->name)>(find("CorvaneLibrary" #name));      \
    if (!this->name && !missing) missing = "CorvaneLibrary" #name;
        CVN_ENTRIES(CVN_ENTRY_RESOLVE)
#undef CVN_ENTRY_RESOLVE
        return missing;
    }
};

} // namespace corvanelib
