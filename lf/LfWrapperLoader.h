#pragma once
// The renderer service loader: brings LfWrapper.dll into the process on demand, resolves
// its entries into LfWrapperEntries, records its API level and sets the floating-point
// environment that the service runs under.
#include <cstdint>
#include <string>

#include "LfWrapper.h"
#include "platform/Exception.h"
#include "platform/Module.h"

// Every failure of the renderer binding; it carries only its message.
class ELfError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The entries of the first four groups: a service that lacks one of them is refused.
#define LF_SCENE_PROXY_ENTRIES(X)                                                               \
    X(CreateLocalSceneProxy) X(DestroyLocalSceneProxy) X(LSP_Render) X(LSP_Radiosity)           \
    X(LSP_AddObject) X(LSP_LightOn) X(LSP_LightOff) X(LSP_ImagerBegin) X(LSP_ImagerEnd)         \
    X(LSP_MaterialBegin) X(LSP_MaterialEnd) X(LSP_InteriorBegin) X(LSP_InteriorEnd)             \
    X(LSP_TransformBegin) X(LSP_TransformEnd) X(LSP_LightBegin) X(LSP_LightEnd)                 \
    X(LSP_NewCamera) X(LSP_NewImager) X(LSP_NewObject) X(LSP_NewMaterial) X(LSP_NewPattern)     \
    X(LSP_NewLight) X(LSP_NewTexture) X(LSP_NewTrimmer) X(LSP_NewInterface) X(LSP_NewInterior)

#define LF_ARG_LIST_ENTRIES(X)                                                                  \
    X(CreateArgList) X(DestroyArgList) X(AL_Reset) X(AL_Compactify) X(AL_GetSize)               \
    X(AL_Add_String) X(AL_Add_Vector3) X(AL_Add_Int) X(AL_Add_Float) X(AL_Add_Vector3Array)     \
    X(AL_Add_Vector2Array) X(AL_Add_IntArray) X(AL_Add_Vector3Array2) X(AL_Add_Vector2Array2)   \
    X(AL_Add_IntArray2)

#define LF_TRANSFORM_OPERATIONS(X, P)                                                           \
    X(P##Compose) X(P##Assign) X(P##AlignmentTo) X(P##AlignmentToZ) X(P##Scaling) X(P##Equal)   \
    X(P##Identity) X(P##Invert) X(P##Perspective) X(P##PTrans) X(P##PTransNL)                   \
    X(P##ReflectionOnXY) X(P##Translation) X(P##VTrans) X(P##WorldToCamera) X(P##Zero)          \
    X(P##RotationAroundAxis) X(P##RotationAroundX) X(P##RotationAroundY) X(P##RotationAroundZ)

#define LF_TRANSFORM_ENTRIES(X)                                                                 \
    X(CreateTransform) X(DestroyTransform) LF_TRANSFORM_OPERATIONS(X, TRS_)                     \
    X(CreateNTransform) X(DestroyNTransform) LF_TRANSFORM_OPERATIONS(X, NTRS_) X(NTRS_NTrans)

#define LF_ARRAY_ENTRIES(X)                                                                     \
    X(CreateLfVector3Array) X(DestroyLfVector3Array) X(CreateLfVector2Array)                    \
    X(DestroyLfVector2Array) X(CreateLfIntArray) X(DestroyLfIntArray)                           \
    X(V3A_CopyFromOstrelArray) X(V2A_CopyFromOstrelArray) X(VIA_CopyFromOstrelArray)

#define LF_REQUIRED_ENTRIES(X)                                                                  \
    LF_SCENE_PROXY_ENTRIES(X) LF_ARG_LIST_ENTRIES(X) LF_TRANSFORM_ENTRIES(X) LF_ARRAY_ENTRIES(X)

// The second API level, resolved in this order; a service without them is level 1.
#define LF_LEVEL2_ENTRIES(X)                                                                    \
    X(CreateLocalSceneProxyTextureMemory) X(CreateFileIOAStream) X(DestroyFileIOAStream)        \
    X(ASCIIServer)

// One entry pointer for each name, null until resolved. After a failed load no entry is
// used until a later load succeeds; the second level may be used only at API level 2.
struct TLfWrapperEntries {
#define LF_ENTRY_FIELD(name) decltype(&::name) name = nullptr;
    LF_REQUIRED_ENTRIES(LF_ENTRY_FIELD)
    LF_LEVEL2_ENTRIES(LF_ENTRY_FIELD)
#undef LF_ENTRY_FIELD
};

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
// version!" after freeing it when an entry of the first four groups is missing.
void LoadLfWrapper();

// Frees the service if one is loaded and sets the control word 0x1333 (division by zero and
// overflow trap). The entry table and the API level keep their values.
void UnloadLfWrapper() noexcept;

// The binding's exit step: the program calls it once at its end, after the main window is
// gone and before the material library binding's exit step. It unloads the service
// whether or not it was ever loaded; a further call does nothing.
void FinalizeLfWrapper() noexcept;
