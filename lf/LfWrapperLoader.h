#pragma once
// The renderer service loader: brings LfWrapper.dll into the process on demand, resolves
// its entries into LfWrapperEntries, records its API level and sets the floating-point
// environment that the service runs under.
#include <cstdint>
#include <string>

#include "LfWrapperEntries.h"
#include "platform/Exception.h"
#include "platform/Module.h"

// Every failure of the renderer binding; it carries only its message.
class ELfError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// One entry pointer for each entry of the service's list, null until resolved. After a
// failed load no entry is used until a later load succeeds; the second level may be used only
// at API level 2.
using TLfWrapperEntries = lfwrapper::Entries;

// The loaded service; nullptr when none is loaded.
extern platform::ModuleHandle LfWrapperHandle;
// 0 until the first successful load; then 2 when the second level resolved, 1 when not.
extern int32_t LfWrapperAPILevel;
extern TLfWrapperEntries LfWrapperEntries;

// The entry of that name in the loaded service; raises ELfError
// "Cannt load proc <name> : in LFWrapper.dll!" when it has none.
void* GetLfProc(const char* name);

// Loads the service by its bare file name on the first call (the standard library search),
// resolves every entry and the API level again on every call and then masks every
// floating-point exception (control word 0x133F). Raises ELfError "Can't open
// LFWrapper.dll!" when the service cannot be loaded, and "LFWrapper.dll is invalid
// version!" after freeing it when an entry of level 1 is missing.
void LoadLfWrapper();

// Frees the service if one is loaded and sets the control word 0x1333 (division by zero and
// overflow trap). The entry table and the API level keep their values.
void UnloadLfWrapper() noexcept;

// The binding's exit step: the program calls it once at its end, after the main window is
// gone and before the material library binding's exit step. It unloads the service
// whether or not it was ever loaded; a further call does nothing.
void FinalizeLfWrapper() noexcept;
