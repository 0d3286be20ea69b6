#pragma once
// The one way the programs that load a service themselves (tools, tests, benchmarks, fuzz
// targets) load it: the module, then every entry of the service's table (lfwrapper::Entries
// from LfWrapperEntries.h, corvanelib::Entries from CorvaneLibEntries.h, both made from the
// service's entry list) looked up by name. It gives a table whose every entry is set, or
// raises LoadError naming the module and the loader's reason or the first entry missing:
// never a table with an entry left null for a later call to crash on.
//
//     const auto lf = service_loader::Load<lfwrapper::Entries>(LFWRAPPER_PATH);
//
// The program itself loads the services through its bindings (lf/, corvane/), which answer a
// failure as the user is meant to see it.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace service_loader {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every entry of Entries from module, a loaded module (what dlopen gave); what names the
// module in a failure. The module is left loaded either way.
template <class Entries>
Entries Resolve(void* module, const std::string& what)
{
    if (!module)
        throw LoadError("cannot look up the entries of " + what + ": it is not loaded");
    Entries entries;
    if (const char* missing = entries.Resolve([module](const char* name) { return dlsym(module, name); }))
        throw LoadError(what + " has no entry " + missing);
    return entries;
}

// Loads the module at path (RTLD_NOW | RTLD_LOCAL) and gives every entry of Entries from
// it. The module stays loaded (for the rest of the process, unless the caller frees what it
// finds in *loaded, when given); on a failure it is freed again.
template <class Entries>
Entries Load(const std::string& path, void** loaded = nullptr)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        throw LoadError("cannot load " + path + ": " + (reason ? reason : "the loader gave no reason"));
    }
    try {
        Entries entries = Resolve<Entries>(module, path);
        if (loaded)
            *loaded = module;
        return entries;
    } catch (...) {
        dlclose(module);
        throw;
    }
}

} // namespace service_loader
