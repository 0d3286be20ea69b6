#include "RendererBridge.h"

#include <dlfcn.h>

namespace corvane {

namespace {

using CreateArgListFn = uint32_t (*)();
using DestroyArgListFn = int32_t (*)(uint32_t);
using AddStringFn = int32_t (*)(uint32_t, const char*);
using AddVector3Fn = int32_t (*)(uint32_t, const double*);
using AddIntFn = int32_t (*)(uint32_t, int32_t);
using AddFloatFn = int32_t (*)(uint32_t, double);
using NewMaterialFn = uint32_t (*)(uint32_t, const char*, uint32_t);

// Holds the loaded renderer for the length of one call; never loads it.
class LoadedRenderer {
public:
    LoadedRenderer() : module_(dlopen(kRendererModule, RTLD_NOW | RTLD_NOLOAD)) {}
    ~LoadedRenderer() {
        if (module_) dlclose(module_);
    }
    LoadedRenderer(const LoadedRenderer&) = delete;
    LoadedRenderer& operator=(const LoadedRenderer&) = delete;

    explicit operator bool() const { return module_ != nullptr; }

    template <class Fn>
    bool Get(const char* name, Fn& entry, std::string& error) {
        entry = reinterpret_cast<Fn>(dlsym(module_, name));
        if (!entry) error = std::string("the renderer has no entry ") + name;
        return entry != nullptr;
    }

private:
    void* module_;
};

} // namespace

uint32_t MakeRendererMaterial(uint32_t sceneProxy, const std::string& kind,
                              const std::vector<RendererArgument>& arguments,
                              std::string& error) {
    LoadedRenderer renderer;
    if (!renderer) {
        error = std::string("no renderer is loaded in this process (") + kRendererModule + ")";
        return 0;
    }
    CreateArgListFn createArgList;
    DestroyArgListFn destroyArgList;
    AddStringFn addString;
    AddVector3Fn addVector3;
    AddIntFn addInt;
    AddFloatFn addFloat;
    NewMaterialFn newMaterial;
    if (!renderer.Get("CreateArgList", createArgList, error) ||
        !renderer.Get("DestroyArgList", destroyArgList, error) ||
        !renderer.Get("AL_Add_String", addString, error) ||
        !renderer.Get("AL_Add_Vector3", addVector3, error) ||
        !renderer.Get("AL_Add_Int", addInt, error) ||
        !renderer.Get("AL_Add_Float", addFloat, error) ||
        !renderer.Get("LSP_NewMaterial", newMaterial, error))
        return 0;

    const uint32_t list = createArgList();
    if (list == 0) {
        error = "the renderer made no argument list";
        return 0;
    }
    bool ok = true;
    for (const auto& arg : arguments) {
        ok = addString(list, arg.name.c_str()) == 1;
        switch (arg.type) {
        case RendererArgument::Type::Vector3: ok = ok && addVector3(list, arg.numbers) == 1; break;
        case RendererArgument::Type::Number: ok = ok && addFloat(list, arg.numbers[0]) == 1; break;
        case RendererArgument::Type::Integer: ok = ok && addInt(list, arg.integer) == 1; break;
        case RendererArgument::Type::String: ok = ok && addString(list, arg.text.c_str()) == 1; break;
        }
        if (!ok) {
            error = "the renderer refused the argument \"" + arg.name + "\"";
            break;
        }
    }
    uint32_t ident = 0;
    if (ok) {
        ident = newMaterial(sceneProxy, kind.c_str(), list);
        if (ident == 0)
            error = "the renderer refused the \"" + kind + "\" material in scene proxy " +
                    std::to_string(sceneProxy);
    }
    destroyArgList(list);
    return ident;
}

} // namespace corvane
