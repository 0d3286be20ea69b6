#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace platform {
namespace {
thread_local std::string lastError;

ModuleHandle Open(const std::string& name, int extraFlags = 0) {
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
    if (!module && !(extraFlags & RTLD_NOLOAD)) {
        const char* text = dlerror();
        lastError = text ? text : "cannot load " + name;
    }
    return module;
}

// The folders the loader searches for a bare name on behalf of the object that holds `code`,
// in its order: LD_LIBRARY_PATH, that object's RUNPATH with $ORIGIN expanded, the system
// folders. Empty when the loader cannot tell.
std::vector<std::string> SearchFoldersOf(const void* code) {
    Dl_info info;
    void* object = nullptr; // the object's link map, which the loader takes as its handle
    if (!dladdr1(code, &info, &object, RTLD_DL_LINKMAP) || !object) return {};
    Dl_serinfo size;
    if (dlinfo(object, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<Dl_serinfo*>(storage.data());
    *list = size;
    if (dlinfo(object, RTLD_DI_SERINFO, list) != 0) return {};
    std::vector<std::string> folders;
    for (unsigned i = 0; i < list->dls_cnt; ++i) folders.emplace_back(list->dls_serpath[i].dls_name);
    return folders;
}
} // namespace

ModuleHandle LoadModule(const std::string& path) {
    // A name without a separator would be searched for; a path is taken as it stands.
    return Open(path.find('/') == std::string::npos ? "./" + path : path);
}

// The loader searches a bare name along the RUNPATH of the object that calls dlopen. A tool
// that wraps dlopen (a sanitizer's runtime, a preloaded shim) becomes that caller and the
// search misses our folders; so the name is resolved here, along the search path of the
// object that called us, and loaded by its full path. What is already loaded under that name
// is used as it is, and the loader's own search (its cache) comes last.
[[gnu::noinline]] ModuleHandle LoadModuleByName(const std::string& fileName) {
    if (fileName.empty() || fileName.find('/') != std::string::npos) return Open(fileName);
    if (ModuleHandle loaded = Open(fileName, RTLD_NOLOAD)) return loaded;
    for (const std::string& folder : SearchFoldersOf(__builtin_return_address(0))) {
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += fileName;
        if (access(path.c_str(), F_OK) == 0) return Open(path);
    }
    return Open(fileName);
}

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
