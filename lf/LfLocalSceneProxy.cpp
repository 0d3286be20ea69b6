/*
 * Forwards each scene operation to the renderer service with the proxy's Handle first. The
 * constructor creates a service proxy and marks it owned, and the destructor destroys it while
 * OwnsHandle is set. One macro generates three forms of each New operation: a caller's list is
 * passed by its handle, while an array or initializer list becomes a temporary TLfArgList in
 * NewFromValues.
 */
#include "lf/LfLocalSceneProxy.h"

#include "lf/LfWrapperLoader.h"

namespace {
const TLfWrapperEntries& Lf() { return LfWrapperEntries; }

// The span views the initializer list's backing array, which lives only until the end of the full
// expression that made the list, so the result must be used within that call.
std::span<const ArgValue> AsSpan(std::initializer_list<ArgValue> values) {
    return {values.begin(), values.size()};
}
} // namespace

TLfLocalSceneProxy::TLfLocalSceneProxy()
    : Handle(Lf().CreateLocalSceneProxy()), OwnsHandle(true) {}

TLfLocalSceneProxy::~TLfLocalSceneProxy() {
    // The constructor shown is the only place that sets OwnsHandle, and it sets it to true.
    if (OwnsHandle) Lf().DestroyLocalSceneProxy(Handle);
}

uint32_t TLfLocalSceneProxy::GetHandle() { return Handle; }

void TLfLocalSceneProxy::ImagerBegin(uint32_t imager) { Lf().LSP_ImagerBegin(Handle, imager); }
void TLfLocalSceneProxy::ImagerEnd() { Lf().LSP_ImagerEnd(Handle); }
void TLfLocalSceneProxy::MaterialBegin(uint32_t material) {
    Lf().LSP_MaterialBegin(Handle, material);
}
void TLfLocalSceneProxy::MaterialEnd() { Lf().LSP_MaterialEnd(Handle); }
void TLfLocalSceneProxy::AddObject(uint32_t object) { Lf().LSP_AddObject(Handle, object); }
void TLfLocalSceneProxy::LightOn(uint32_t light) { Lf().LSP_LightOn(Handle, light); }
void TLfLocalSceneProxy::Render(uint32_t camera, int32_t width, int32_t height) {
    Lf().LSP_Render(Handle, camera, width, height);
}

uint32_t TLfLocalSceneProxy::NewFromValues(NewEntry entry, const char* typeName,
                                           std::span<const ArgValue> values) {
    // The temporary list goes before the identifier is handed back.
    TLfArgList args(values);
    return entry(Handle, typeName, args.Handle);
}

// Defines three overloads per operation, each handing on to the next: the initializer-list form
// passes through AsSpan to the span form, and the span form passes through NewFromValues. For
// example, NewCamera(type, {1, 2.0}) builds a temporary list of one Integer and one Double.
#define LF_NEW_OPERATION(Operation)                                                             \
    uint32_t TLfLocalSceneProxy::Operation(const char* typeName, const TLfArgList& args) {      \
        return Lf().LSP_##Operation(Handle, typeName, args.Handle);                             \
    }                                                                                           \
    uint32_t TLfLocalSceneProxy::Operation(const char* typeName,                                \
                                           std::span<const ArgValue> values) {                  \
        return NewFromValues(Lf().LSP_##Operation, typeName, values);                           \
    }                                                                                           \
    uint32_t TLfLocalSceneProxy::Operation(const char* typeName,                                \
                                           std::initializer_list<ArgValue> values) {            \
        return Operation(typeName, AsSpan(values));                                             \
    }

// Expands the macro for the four New operations, and the macro is undefined right after.
LF_NEW_OPERATION(NewCamera)
LF_NEW_OPERATION(NewImager)
LF_NEW_OPERATION(NewObject)
LF_NEW_OPERATION(NewLight)
#undef LF_NEW_OPERATION
