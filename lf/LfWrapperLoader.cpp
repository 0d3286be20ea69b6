/*
 * Loads the renderer service module into process-wide globals: the handle, the entry table and the
 * API level. LoadLfWrapper resolves the level-1 entries first, and any missing one fails the load.
 * It then tries the level-2 entries, and a missing one only lowers the level to 1. Only after both
 * passes does it set the floating-point control word. UnloadLfWrapper and the run-once
 * FinalizeLfWrapper undo this.
 */
#include "lf/LfWrapperLoader.h"

#include "platform/FloatingPoint.h"

#include <cstdio>

platform::ModuleHandle LfWrapperHandle = nullptr;
int32_t LfWrapperAPILevel = 0;
TLfWrapperEntries LfWrapperEntries;

namespace {

constexpr uint16_t LoadedControlWord = 0x133F;
constexpr uint16_t UnloadedControlWord = 0x1333;

// Writes the loader's reason for a refused service to standard error.
void ReportLoadProblem(const char* what) {
    std::fprintf(stderr, "Tavrel: LfWrapper.dll %s: %s\n", what, platform::LastModuleError().c_str());
    std::fflush(stderr);
}

// Casts the untyped address to the entry's own pointer type; GetLfProc's exception passes through,
// so one missing name ends the whole pass.
template <class Entry>
void Resolve(Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(GetLfProc(name));
}

} // namespace

void* GetLfProc(const char* name) {
    void* entry = platform::GetModuleEntry(LfWrapperHandle, name);
    if (!entry) throw ELfError(std::string("Cannt load proc ") + name + " : in LFWrapper.dll!");
    return entry;
}

void LoadLfWrapper() {
    // A handle from an earlier call is kept; only the entries and the level are resolved again.
    if (!LfWrapperHandle) {
        LfWrapperHandle = platform::LoadModuleByName("LfWrapper.dll");
        if (!LfWrapperHandle) {
            // The box says only that; the console tells why.
            ReportLoadProblem("could not be loaded");
            throw ELfError("Can't open LFWrapper.dll!");
        }
    }

    try {
// LF_ENTRIES applies the macro to each entry with its level; if constexpr keeps only the wanted
// level, so each pass touches one level.
#define LF_RESOLVE_LEVEL(name, level, wanted)                                                 \
    if constexpr (level == wanted) Resolve(LfWrapperEntries.name, #name);
#define LF_RESOLVE_LEVEL1(name, level) LF_RESOLVE_LEVEL(name, level, 1)
#define LF_RESOLVE_LEVEL2(name, level) LF_RESOLVE_LEVEL(name, level, 2)
        LF_ENTRIES(LF_RESOLVE_LEVEL1)
    } catch (const ELfError&) {
        ReportLoadProblem("lacks an entry");
        // Nulling the handle makes the next call load afresh; entries resolved before the failure
        // keep their values.
        platform::FreeModule(LfWrapperHandle);
        LfWrapperHandle = nullptr;
        throw ELfError("LFWrapper.dll is invalid version!");
    }

    // Set before the pass so that a complete pass leaves level 2; the catch lowers it, and level-2
    // entries resolved before the missing one stay set.
    LfWrapperAPILevel = 2;
    try {
        LF_ENTRIES(LF_RESOLVE_LEVEL2)
#undef LF_RESOLVE_LEVEL2
#undef LF_RESOLVE_LEVEL1
#undef LF_RESOLVE_LEVEL
    } catch (const ELfError&) {
        LfWrapperAPILevel = 1;
    }

    // Reached only when the level-1 pass succeeded, so a failed load leaves the environment as it
    // was.
    platform::SetFPUControlWord(LoadedControlWord);
}

void UnloadLfWrapper() noexcept {
    if (LfWrapperHandle) platform::FreeModule(LfWrapperHandle);
    LfWrapperHandle = nullptr;
    platform::SetFPUControlWord(UnloadedControlWord);
}

void FinalizeLfWrapper() noexcept {
    static bool done = false;
    if (done) return;
    done = true;
    UnloadLfWrapper();
}
