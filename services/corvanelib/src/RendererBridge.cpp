/*
 * Makes a renderer material from prepared arguments by calling the renderer's exported functions
 * directly. An X-macro list names the entries once. It declares a typed pointer for each entry in
 * RendererEntries and resolves each with dlsym in LoadedRenderer::Resolve. MakeRendererMaterial
 * needs the renderer to be already loaded in the process. It fills an argument list with
 * name-value pairs and asks the scene proxy for a new material.
 */
#include "RendererBridge.h"

#include "LfWrapper.h"

#include <dlfcn.h>

namespace corvane {

namespace {

// The renderer's entries the bridge calls. Their types are those of the renderer's header:
// an entry whose name or arguments change there no longer compiles here.
#define CVN_RENDERER_ENTRIES(X)                                                             \
    X(CreateArgList)                                                                        \
    X(DestroyArgList)                                                                       \
    X(AL_Add_String)                                                                        \
    X(AL_Add_Vector3)                                                                       \
    X(AL_Add_Int)                                                                           \
    X(AL_Add_Float)                                                                         \
    X(LSP_NewMaterial)

struct RendererEntries {
// decltype(&::name) takes each pointer's type from the declaration in the renderer's header, so
// the cast in Resolve follows that declaration.
#define CVN_RENDERER_POINTER(name) decltype(&::name) name = nullptr;
    CVN_RENDERER_ENTRIES(CVN_RENDERER_POINTER)
#undef CVN_RENDERER_POINTER
};

// Holds the loaded renderer for the length of one call; never loads it.
class LoadedRenderer {
public:
    // RTLD_NOLOAD never loads anything. It gives a handle with one more reference only when the
    // module is already present, and the destructor releases that reference.
    LoadedRenderer() : module_(dlopen(kRendererModule, RTLD_NOW | RTLD_NOLOAD)) {}
    ~LoadedRenderer() {
        if (module_) dlclose(module_);
    }
    LoadedRenderer(const LoadedRenderer&) = delete;
    LoadedRenderer& operator=(const LoadedRenderer&) = delete;

    explicit operator bool() const { return module_ != nullptr; }

    // Finds every entry by its name; false and the first one missing in error.
    bool Resolve(RendererEntries& entries, std::string& error) const {
// Resolution stops at the first missing entry; entries resolved before it stay set.
#define CVN_RENDERER_RESOLVE(name)                                                          \
    entries.name = reinterpret_cast<decltype(entries.name)>(dlsym(module_, #name));          \
    if (!entries.name) {                                                                    \
        error = "the renderer has no entry " #name;                                         \
        return false;                                                                       \
    }
        CVN_RENDERER_ENTRIES(CVN_RENDERER_RESOLVE)
#undef CVN_RENDERER_RESOLVE
        return true;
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
    RendererEntries lf;
    if (!renderer.Resolve(lf, error)) return 0;

    const uint32_t list = lf.CreateArgList();
    // A list handle of 0 counts as failure.
    if (list == 0) {
        error = "the renderer made no argument list";
        return 0;
    }
    bool ok = true;
    for (const auto& arg : arguments) {
        // Each argument goes in as its name string followed by its value, and every add entry must
        // return 1. Example: color (0.5, 0.5, 0.5) becomes AL_Add_String "color" followed by
        // AL_Add_Vector3.
        ok = lf.AL_Add_String(list, arg.name.c_str()) == 1;
        switch (arg.type) {
        case RendererArgument::Type::Vector3: ok = ok && lf.AL_Add_Vector3(list, arg.numbers) == 1; break;
        case RendererArgument::Type::Number: ok = ok && lf.AL_Add_Float(list, arg.numbers[0]) == 1; break;
        case RendererArgument::Type::Integer: ok = ok && lf.AL_Add_Int(list, arg.integer) == 1; break;
        case RendererArgument::Type::String: ok = ok && lf.AL_Add_String(list, arg.text.c_str()) == 1; break;
        }
        // The first refusal stops the loop, and then no material is made.
        if (!ok) {
            error = "the renderer refused the argument \"" + arg.name + "\"";
            break;
        }
    }
    uint32_t ident = 0;
    if (ok) {
        ident = lf.LSP_NewMaterial(sceneProxy, kind.c_str(), list);
        if (ident == 0)
            error = "the renderer refused the \"" + kind + "\" material in scene proxy " +
                    std::to_string(sceneProxy);
    }
    // The list is destroyed on every path once it has been made, after the material call when that
    // call is reached.
    lf.DestroyArgList(list);
    // The result is 0 with error set on any failure, else the renderer's material ident.
    return ident;
}

} // namespace corvane
