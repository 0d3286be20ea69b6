// A renderer service that renders nothing: every entry records its call with its arguments
// and gives a plausible result. Handles and identifiers come from one counter that starts at
// 1 when the module is loaded. Built in variants (see CMakeLists.txt):
//   FAKE_LF_NO_RADIOSITY  LSP_Radiosity is not exported
//   FAKE_LF_LEVEL1        none of the second-level entries is exported
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "LfWrapper.h"

// Entries outside the service's own list are given C linkage and default visibility here, so the
// support code can find them by name with a module lookup.
#define FAKE_LF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The list is built on first use, so recording does not depend on the order in which this module's
// static objects are initialized.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
// Each Make call shares this counter and pre-increments it, so the first handle is 1.
// FakeLfWrapper_Clear does not reset it, so only a fresh load starts the numbering again.
uint32_t nextId = 0;

// Each argument is turned into text by the overload that matches its type, so one Record serves
// every entry's signature.
std::string Text(uint32_t v) { return std::to_string(v); }
std::string Text(int32_t v) { return std::to_string(v); }
// to_chars with no format gives the shortest text that reads back to the same value, so 2.0 is
// recorded as "2" and 0.02 as "0.02". These are the forms the expected records use. If the
// conversion fails, the text is "?".
std::string Text(double v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}
// Texts are recorded in double quotes and a null pointer as null, so "point" shows as "point" with
// its quotes while a missing name stays distinguishable.
std::string Text(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
// Vectors are read as three doubles, as the service reads them.
std::string Text(const double* v) {
    // Exactly three elements are read, giving for instance [4, -3.5, 4.5].
    if (!v) return "null";
    return "[" + Text(v[0]) + ", " + Text(v[1]) + ", " + Text(v[2]) + "]";
}
// A non-const double pointer is an output buffer. It is recorded only as out or null, because no
// entry writes anything into it.
std::string Text(double* v) { return v ? "out" : "null"; }

// The fold over the comma operator appends the arguments left to right, and the flag puts the ", "
// separator before every argument but the first. Recording LSP_Render with 1, 11, 200, 100 gives
// "LSP_Render(1, 11, 200, 100)", and no arguments give "Name()". The reference returned points at
// the stored line and stays usable only until the next push_back.
template <class... Args>
std::string& Record(const char* name, Args... args) {
    std::string line = std::string(name) + "(";
    bool first = true;
    ((line += (first ? "" : ", ") + Text(args), first = false), ...);
    line += ")";
    Calls().push_back(std::move(line));
    return Calls().back();
}

// Records a call that makes something and gives its new handle or identifier.
template <class... Args>
uint32_t Make(const char* name, Args... args) {
    // The identifier is taken before recording so that the same line can show it. The second Make
    // after loading records, for instance, "CreateArgList() = 2".
    const uint32_t id = ++nextId;
    Record(name, args...) += " = " + std::to_string(id);
    return id;
}

// Every entry that only acts reports success with 1 and changes nothing.
template <class... Args>
int32_t Done(const char* name, Args... args) {
    Record(name, args...);
    return 1;
}

// This holds the text behind the pointer that FakeLfWrapper_Calls returns. It lives at namespace
// scope, so the pointer outlives that call.
std::string joined;

} // namespace

// ---- Reading the record back -------------------------------------------------------------

// Every call since loading (or since FakeLfWrapper_Clear), one line each, each line ending
// in a newline. Valid until the next call of any entry.
FAKE_LF_EXPORT const char* FakeLfWrapper_Calls() {
    // The text is rebuilt from scratch on every call, so a pointer from an earlier call sees the
    // new contents.
    joined.clear();
    for (const std::string& call : Calls()) joined += call + "\n";
    return joined.c_str();
}

// Only the record is emptied. The handle counter keeps going, so the next Make does not give 1
// again.
FAKE_LF_EXPORT void FakeLfWrapper_Clear() { Calls().clear(); }

// ---- Scene proxy -------------------------------------------------------------------------

LfHandle CreateLocalSceneProxy(void) { return Make("CreateLocalSceneProxy"); }
int32_t DestroyLocalSceneProxy(LfHandle p) { return Done("DestroyLocalSceneProxy", p); }
// Nothing is drawn and no image file is written. The camera and the size only appear in the
// record.
int32_t LSP_Render(LfHandle p, LfIdent c, int32_t w, int32_t h) {
    return Done("LSP_Render", p, c, w, h);
}
#ifndef FAKE_LF_NO_RADIOSITY
// In the FAKE_LF_NO_RADIOSITY variant this entry is absent, so a lookup of it in the module finds
// nothing.
int32_t LSP_Radiosity(LfHandle p, LfHandle a) { return Done("LSP_Radiosity", p, a); }
#endif
int32_t LSP_AddObject(LfHandle p, LfIdent o) { return Done("LSP_AddObject", p, o); }
int32_t LSP_LightOn(LfHandle p, LfIdent l) { return Done("LSP_LightOn", p, l); }
int32_t LSP_LightOff(LfHandle p, LfIdent l) { return Done("LSP_LightOff", p, l); }

// Each block gets a Begin entry that takes the proxy and one identifier of type Arg, and an End
// entry that takes only the proxy. The recorded name is built by joining the string literals
// "LSP_", the stringized Name and "Begin".
#define FAKE_BLOCK(Name, Arg)                                                                  \
    int32_t LSP_##Name##Begin(LfHandle p, Arg id) { return Done("LSP_" #Name "Begin", p, id); } \
    int32_t LSP_##Name##End(LfHandle p) { return Done("LSP_" #Name "End", p); }
// Transform blocks open with a handle and the others with an identifier, as the Arg column shows.
FAKE_BLOCK(Imager, LfIdent)
FAKE_BLOCK(Material, LfIdent)
FAKE_BLOCK(Interior, LfIdent)
FAKE_BLOCK(Transform, LfHandle)
FAKE_BLOCK(Light, LfIdent)

#define FAKE_NEW(Kind)                                                                         \
    LfIdent LSP_New##Kind(LfHandle p, const char* type, LfHandle args) {                       \
        return Make("LSP_New" #Kind, p, type, args);                                           \
    }
FAKE_NEW(Camera)
FAKE_NEW(Imager)
FAKE_NEW(Object)
FAKE_NEW(Material)
FAKE_NEW(Pattern)
FAKE_NEW(Light)
FAKE_NEW(Texture)
FAKE_NEW(Trimmer)
FAKE_NEW(Interface)
FAKE_NEW(Interior)

// ---- Argument lists ----------------------------------------------------------------------

LfHandle CreateArgList(void) { return Make("CreateArgList"); }
int32_t DestroyArgList(LfHandle l) { return Done("DestroyArgList", l); }
int32_t AL_Reset(LfHandle l) { return Done("AL_Reset", l); }
int32_t AL_Compactify(LfHandle l) { return Done("AL_Compactify", l); }
// The fake keeps none of the values added to a list, so the size it reports is 0 however many were
// added.
int32_t AL_GetSize(LfHandle l) {
    Record("AL_GetSize", l);
    return 0;
}
int32_t AL_Add_String(LfHandle l, const char* t) { return Done("AL_Add_String", l, t); }
// The three doubles are recorded as [x, y, z], and a null pointer is recorded as null.
int32_t AL_Add_Vector3(LfHandle l, const double* v) { return Done("AL_Add_Vector3", l, v); }
int32_t AL_Add_Int(LfHandle l, int32_t v) { return Done("AL_Add_Int", l, v); }
int32_t AL_Add_Float(LfHandle l, double v) { return Done("AL_Add_Float", l, v); }
// Each array kind gets a plain entry and a "2" entry. The "2" entry takes an extra count between
// the list and the array, and it is recorded in that order.
#define FAKE_ADD_ARRAY(Kind)                                                                   \
    int32_t AL_Add_##Kind(LfHandle l, LfHandle a) { return Done("AL_Add_" #Kind, l, a); }      \
    int32_t AL_Add_##Kind##2(LfHandle l, uint32_t n, LfHandle a) {                             \
        return Done("AL_Add_" #Kind "2", l, n, a);                                             \
    }
FAKE_ADD_ARRAY(Vector3Array)
FAKE_ADD_ARRAY(Vector2Array)
FAKE_ADD_ARRAY(IntArray)

// ---- Transforms --------------------------------------------------------------------------

#define FAKE_TRANSFORMS(P, Create, Destroy)                                                    \
    LfHandle Create(void) { return Make(#Create); }                                            \
    int32_t Destroy(LfHandle t) { return Done(#Destroy, t); }                                  \
    int32_t P##Compose(LfHandle t, LfHandle a, LfHandle b) { return Done(#P "Compose", t, a, b); } \
    int32_t P##Assign(LfHandle t, LfHandle s) { return Done(#P "Assign", t, s); }              \
    int32_t P##AlignmentTo(LfHandle t, const double* f, const double* to) {                    \
        return Done(#P "AlignmentTo", t, f, to);                                               \
    }                                                                                          \
    int32_t P##AlignmentToZ(LfHandle t, const double* d) { return Done(#P "AlignmentToZ", t, d); } \
    int32_t P##Scaling(LfHandle t, const double* f) { return Done(#P "Scaling", t, f); }       \
    int32_t P##Equal(LfHandle a, LfHandle b) { return Done(#P "Equal", a, b); }                \
    int32_t P##Identity(LfHandle t) { return Done(#P "Identity", t); }                         \
    int32_t P##Invert(LfHandle t) { return Done(#P "Invert", t); }                             \
    int32_t P##Perspective(LfHandle t, double f, double a, double n, double z) {               \
        return Done(#P "Perspective", t, f, a, n, z);                                          \
    }                                                                                          \
    int32_t P##PTrans(LfHandle t, const double* p, double* o) { return Done(#P "PTrans", t, p, o); } \
    int32_t P##PTransNL(LfHandle t, const double* p, double* o) {                              \
        return Done(#P "PTransNL", t, p, o);                                                   \
    }                                                                                          \
    int32_t P##ReflectionOnXY(LfHandle t) { return Done(#P "ReflectionOnXY", t); }             \
    int32_t P##Translation(LfHandle t, const double* o) { return Done(#P "Translation", t, o); } \
    int32_t P##VTrans(LfHandle t, const double* v, double* o) { return Done(#P "VTrans", t, v, o); } \
    int32_t P##WorldToCamera(LfHandle t, const double* e, const double* a, const double* u) {  \
        return Done(#P "WorldToCamera", t, e, a, u);                                           \
    }                                                                                          \
    int32_t P##Zero(LfHandle t) { return Done(#P "Zero", t); }                                 \
    int32_t P##RotationAroundAxis(LfHandle t, const double* a, double d) {                     \
        return Done(#P "RotationAroundAxis", t, a, d);                                         \
    }                                                                                          \
    int32_t P##RotationAroundX(LfHandle t, double d) { return Done(#P "RotationAroundX", t, d); } \
    int32_t P##RotationAroundY(LfHandle t, double d) { return Done(#P "RotationAroundY", t, d); } \
    int32_t P##RotationAroundZ(LfHandle t, double d) { return Done(#P "RotationAroundZ", t, d); }
FAKE_TRANSFORMS(TRS_, CreateTransform, DestroyTransform)
FAKE_TRANSFORMS(NTRS_, CreateNTransform, DestroyNTransform)
int32_t NTRS_NTrans(LfHandle t, const double* n, double* o) { return Done("NTRS_NTrans", t, n, o); }

// ---- Arrays ------------------------------------------------------------------------------

#define FAKE_ARRAY(Kind, P, Element)                                                           \
    LfHandle Create##Kind(void) { return Make("Create" #Kind); }                               \
    int32_t Destroy##Kind(LfHandle a) { return Done("Destroy" #Kind, a); }                     \
    int32_t P##_CopyFromOstrelArray(LfHandle a, const Element* v, int32_t n) {                 \
        return Done(#P "_CopyFromOstrelArray", a, v ? "values" : "null", n);                   \
    }
// The copied values are never read. Only the marker "values" or "null" is recorded, with quotes
// because it passes through the text overload, followed by the count.
FAKE_ARRAY(LfVector3Array, V3A, double)
FAKE_ARRAY(LfVector2Array, V2A, double)
FAKE_ARRAY(LfIntArray, VIA, int32_t)

// ---- Second API level --------------------------------------------------------------------

#ifndef FAKE_LF_LEVEL1
LfHandle CreateLocalSceneProxyTextureMemory(int32_t mb) {
    // The texture memory size is only recorded. The proxy handle comes from the same counter as
    // every other handle.
    return Make("CreateLocalSceneProxyTextureMemory", mb);
}
// The path and the mode are recorded quoted, and no file is opened.
LfHandle CreateFileIOAStream(const char* path, const char* mode) {
    return Make("CreateFileIOAStream", path, mode);
}
int32_t DestroyFileIOAStream(LfHandle s) { return Done("DestroyFileIOAStream", s); }
// The stream is not read. The call is recorded with both handles and succeeds.
int32_t ASCIIServer(LfHandle p, LfHandle s) { return Done("ASCIIServer", p, s); }
#endif

// The complete fake defines every entry of the service's list: one missing fails the link
// (the table is kept: it has external linkage, hidden like everything but the entries).
#if !defined(FAKE_LF_NO_RADIOSITY) && !defined(FAKE_LF_LEVEL1)
#define FAKE_LF_ENTRY_ADDRESS(name, level) reinterpret_cast<const void*>(&name),
// LF_ENTRIES expands its argument once per entry of the service's list. Each expansion here yields
// the entry's address followed by a comma, and the level is ignored. The table is built only when
// both variant switches are off, because each variant leaves entries out on purpose.
extern const void* const fakeLfEveryEntry[];
const void* const fakeLfEveryEntry[] = {LF_ENTRIES(FAKE_LF_ENTRY_ADDRESS)};
#undef FAKE_LF_ENTRY_ADDRESS
#endif
