#include "corvane/CorvaneLibrary.h"

#include "ui/Forms.h"

#include <cstring>

namespace cvn_entries {
#define TAVREL_CORVANE_DEFINE_ENTRY(Name, Required)                                        \
    decltype(&cvn_api::CorvaneLibrary##Name) CorvaneLibrary##Name = nullptr;
CVN_ENTRIES(TAVREL_CORVANE_DEFINE_ENTRY)
#undef TAVREL_CORVANE_DEFINE_ENTRY
} // namespace cvn_entries

platform::ModuleHandle CorvaneLibHandle = nullptr;

namespace {

const char* const ServiceFileName = "CorvaneLib.dll";

// Resolves one entry into its variable. A missing required entry raises; a missing optional
// one gets its fallback.
template <typename Entry>
void ResolveEntry(Entry& variable, const char* name, bool required, Entry fallback = nullptr) {
    if (required) {
        variable = reinterpret_cast<Entry>(GetCorvaneProc(name));
        return;
    }
    try {
        variable = reinterpret_cast<Entry>(GetCorvaneProc(name));
    } catch (...) {
        variable = fallback;
    }
}

void ClearEntries() {
#define TAVREL_CORVANE_CLEAR_ENTRY(Name, Required) CorvaneLibrary##Name = nullptr;
    CVN_ENTRIES(TAVREL_CORVANE_CLEAR_ENTRY)
#undef TAVREL_CORVANE_CLEAR_ENTRY
}

} // namespace

void* GetCorvaneProc(const std::string& name) {
    void* entry = platform::GetModuleEntry(CorvaneLibHandle, name.c_str());
    if (!entry)
        throw ECorvaneError("Cannt load proc " + name + " : in " + ServiceFileName + "!");
    return entry;
}

std::string BufferText(const char* buffer, size_t size) {
    return std::string(buffer, strnlen(buffer, size));
}

int32_t DefaultGetAPIProperty(int32_t /*first*/, char* buffer, int32_t size) {
    if (size <= 0) return 1;
    buffer[0] = '\0';
    return 0;
}

void LoadCorvaneLibrary(const std::string& folder) {
    if (CorvaneLibHandle) return;
    CorvaneLibHandle = platform::LoadModule(folder + ServiceFileName);
    if (!CorvaneLibHandle) return;
    try {
#define TAVREL_CORVANE_RESOLVE_ENTRY(Name, Required)                                       \
    ResolveEntry(CorvaneLibrary##Name, "CorvaneLibrary" #Name, Required);
        CVN_ENTRIES(TAVREL_CORVANE_RESOLVE_ENTRY)
#undef TAVREL_CORVANE_RESOLVE_ENTRY
        // The one optional entry with a stand-in of its own.
        if (!CorvaneLibraryGetAPIProperty) CorvaneLibraryGetAPIProperty = &DefaultGetAPIProperty;

        CorvaneLibrarySetApplicationHandle(ui::Application ? ui::Application->Handle() : 0);
        CorvaneLibrarySetCorvanePath(folder.c_str());
    } catch (const ECorvaneError&) {
        // A required entry is missing; the lookup has left the loader's text naming it.
        // The service is given up without a word: the caller sees that it is not loaded and
        // may show platform::LastModuleError.
        UnloadCorvaneLibrary();
    } catch (const std::exception& e) {
        UnloadCorvaneLibrary();
        platform::SetModuleError(std::string(ServiceFileName) + " failed while being set up: " + e.what());
    } catch (...) {
        UnloadCorvaneLibrary();
        platform::SetModuleError(std::string(ServiceFileName) + " failed while being set up");
    }
}

void UnloadCorvaneLibrary() {
    if (!CorvaneLibHandle) return;
    platform::ModuleHandle module = CorvaneLibHandle;
    // Nothing may call into the module once it is going.
    CorvaneLibHandle = nullptr;
    ClearEntries();
    platform::FreeModule(module);
}
