#pragma once
// The renderer service's entries as a C++ table made from LF_ENTRIES: one pointer for each
// entry, named after it, found by name in a loaded module. For the programs that load the
// service themselves (tools, tests, benchmarks, fuzz targets).
#include "LfWrapper.h"

namespace lfwrapper {

// The exported name of every entry, in the order of the list.
inline constexpr const char* kEntryNames[] = {
#define LF_ENTRY_NAME(name, level) #name,
    LF_ENTRIES(LF_ENTRY_NAME)
#undef LF_ENTRY_NAME
};

struct Entries {
#define LF_ENTRY_POINTER(name, level) decltype(&::name) name = nullptr;
    LF_ENTRIES(LF_ENTRY_POINTER)
#undef LF_ENTRY_POINTER

    // Looks every entry up with find(name), which gives its address or null. The result is
    // the name of the first entry not found, or null when every one was.
    template <class Find>
    const char* Resolve(Find&& find)
    {
        const char* missing = nullptr;
#define LF_ENTRY_RESOLVE(name, level)                                                       \
    this->name = reinterpret_cast<decltype(this->name)>(find(#name));                       \
    if (!this->name && !missing) missing = #name;
        LF_ENTRIES(LF_ENTRY_RESOLVE)
#undef LF_ENTRY_RESOLVE
        return missing;
    }
};

} // namespace lfwrapper
