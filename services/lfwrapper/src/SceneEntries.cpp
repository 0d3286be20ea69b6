// The entries of scene proxies: making and destroying them, rendering, and building their
// scene (elements, objects, lights, blocks, the indirect light).
#include "EntrySupport.h"
#include "Render.h"
#include "ServiceState.h"

#include "LfWrapper.h"

using namespace lf;

namespace {

// The texture budget of proxies made without a size: 256 << 20 = 268435456 bytes.
constexpr size_t kDefaultTextureMegabytes = 256;

// Handle 0 stands for no argument list; any other handle is looked up in the service's table of
// lists.
const ArgList* ListOrNone(LfHandle args)
{
    return args ? &S().lists.Get(args) : nullptr;
}

// Shared body of the LSP_New entries: the proxy is looked up and the type text read before the
// element is made, and Guard gets the entry name and an identifier of 0 as its other result.
LfIdent NewElement(const char* entry, LfHandle proxy, const char* type, LfHandle args, Kind kind)
{
    return Guard(entry, LfIdent{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        std::string typeName = ReadText(type, "element type");
        return p.NewElement(kind, typeName, ListOrNone(args));
    });
}

} // namespace

extern "C" {

// The returned handle names the new Proxy in the service's proxies table until
// DestroyLocalSceneProxy removes it.
LF_API LfHandle CreateLocalSceneProxy(void)
{
    return Guard("CreateLocalSceneProxy", LfHandle{0},
                 [] { return S().proxies.Add(std::make_unique<Proxy>(kDefaultTextureMegabytes << 20)); });
}

LF_API LfHandle CreateLocalSceneProxyTextureMemory(int32_t megabytes)
{
    return Guard("CreateLocalSceneProxyTextureMemory", LfHandle{0}, [&] {
        if (megabytes < 1 || megabytes > 65536)
            throw Failure("the texture memory of " + std::to_string(megabytes) + " MB is outside 1 to 65536 MB");
        // The cast to size_t comes before the shift, because 65536 << 20 is 68719476736, which no
        // int32 can hold.
        return S().proxies.Add(std::make_unique<Proxy>(static_cast<size_t>(megabytes) << 20));
    });
}

LF_API int32_t DestroyLocalSceneProxy(LfHandle proxy)
{
    return Guard("DestroyLocalSceneProxy", int32_t{0}, [&] {
        S().proxies.Remove(proxy);
        return int32_t{1};
    });
}

LF_API int32_t LSP_Render(LfHandle proxy, LfIdent camera, int32_t width, int32_t height)
{
    return Guard("LSP_Render", int32_t{0}, [&] {
        const Proxy& p = S().proxies.Get(proxy);
        // The rendered image goes to stdout; the camera identifier is passed on without a check
        // here, so its checking rests with RenderImage.
        RenderImage(p, camera, width, height, stdout);
        return int32_t{1};
    });
}

LF_API int32_t LSP_Radiosity(LfHandle proxy, LfHandle args)
{
    return Guard("LSP_Radiosity", int32_t{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        p.Radiosity(ListOrNone(args));
        return int32_t{1};
    });
}

LF_API int32_t LSP_AddObject(LfHandle proxy, LfIdent object)
{
    return Guard("LSP_AddObject", int32_t{0}, [&] {
        S().proxies.Get(proxy).AddObject(object);
        return int32_t{1};
    });
}

LF_API int32_t LSP_LightOn(LfHandle proxy, LfIdent light)
{
    return Guard("LSP_LightOn", int32_t{0}, [&] {
        S().proxies.Get(proxy).SetLight(light, true);
        return int32_t{1};
    });
}

LF_API int32_t LSP_LightOff(LfHandle proxy, LfIdent light)
{
    return Guard("LSP_LightOff", int32_t{0}, [&] {
        S().proxies.Get(proxy).SetLight(light, false);
        return int32_t{1};
    });
}

// Expands into a Begin and an End entry for one block kind, e.g. Material gives LSP_MaterialBegin
// and LSP_MaterialEnd, both passing Kind::Material so that End pops the stack that Begin pushed.
#define LF_BLOCK_ENTRIES(Name, KindValue)                                                                     \
    LF_API int32_t LSP_##Name##Begin(LfHandle proxy, LfIdent element)                                         \
    {                                                                                                         \
        return Guard("LSP_" #Name "Begin", int32_t{0}, [&] {                                                  \
            S().proxies.Get(proxy).Begin(KindValue, element);                                                 \
            return int32_t{1};                                                                                \
        });                                                                                                   \
    }                                                                                                         \
    LF_API int32_t LSP_##Name##End(LfHandle proxy)                                                            \
    {                                                                                                         \
        return Guard("LSP_" #Name "End", int32_t{0}, [&] {                                                    \
            S().proxies.Get(proxy).End(KindValue);                                                            \
            return int32_t{1};                                                                                \
        });                                                                                                   \
    }

LF_BLOCK_ENTRIES(Imager, Kind::Imager)
LF_BLOCK_ENTRIES(Material, Kind::Material)
LF_BLOCK_ENTRIES(Interior, Kind::Interior)
LF_BLOCK_ENTRIES(Light, Kind::Light)

LF_API int32_t LSP_TransformBegin(LfHandle proxy, LfHandle transform)
{
    return Guard("LSP_TransformBegin", int32_t{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        const Mat4* m = nullptr;
        // The handle is looked for first among transforms and only then in ntransforms; the proxy
        // composes the matrix with the open blocks and keeps its own result.
        if (const Transform* t = S().transforms.Find(transform))
            m = &t->m;
        else
            m = &S().ntransforms.Get(transform).m;
        p.TransformBegin(*m);
        return int32_t{1};
    });
}

LF_API int32_t LSP_TransformEnd(LfHandle proxy)
{
    return Guard("LSP_TransformEnd", int32_t{0}, [&] {
        S().proxies.Get(proxy).TransformEnd();
        return int32_t{1};
    });
}

// LSP_NewCamera, LSP_NewImager, ...: one for each kind of element.
#define LF_NEW_ENTRY(Name, name)                                                                              \
    LF_API LfIdent LSP_New##Name(LfHandle proxy, const char* type, LfHandle args)                             \
    {                                                                                                         \
        return NewElement("LSP_New" #Name, proxy, type, args, Kind::Name);                                    \
    }

// LF_ELEMENT_KINDS applies LF_NEW_ENTRY once per kind, so each kind's name must be both a Kind
// enumerator and the tail of the exported entry name.
LF_ELEMENT_KINDS(LF_NEW_ENTRY)
#undef LF_NEW_ENTRY

} // extern "C"
