#include "platform/Module.h"

#include <dlfcn.h>
#include <utility>

namespace platform {
namespace {
thread_local std::string lastError;

ModuleHandle Open(const std::string& name) {
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* text = dlerror();
        lastError = text ? text : "cannot load " + name;
    }
    return module;
}
} // namespace

ModuleHandle LoadModule(const std::string& path) {
    // A name without a separator would be searched for; a path is taken as it stands.
    return Open(path.find('/') == std::string::npos ? "./" + path : path);
}

ModuleHandle LoadModuleByName(const std::string& fileName) { return Open(fileName); }

void* GetModuleEntry(ModuleHandle module, const char* name) {
    if (!module) {
        lastError = std::string("no module is loaded to look up ") + name;
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(module, name);
    if (!entry) {
        const char* text = dlerror();
        lastError = text ? text : std::string("no entry ") + name;
    }
    return entry;
}

void FreeModule(ModuleHandle module) {
    if (module) dlclose(module);
}

std::string LastModuleError() { return lastError; }

void SetModuleError(std::string reason) { lastError = std::move(reason); }

} // namespace platform
