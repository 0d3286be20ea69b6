#pragma once
// The renderer service as the tests reach it: loaded from the built file with the module
// loader, every entry looked up by name, as the program does.
#include "LfWrapper.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#define LF_TEST_ENTRIES(X)                                                                              \
    X(CreateLocalSceneProxy) X(DestroyLocalSceneProxy) X(LSP_Render) X(LSP_Radiosity) X(LSP_AddObject)  \
    X(LSP_LightOn) X(LSP_LightOff) X(LSP_ImagerBegin) X(LSP_ImagerEnd) X(LSP_MaterialBegin)             \
    X(LSP_MaterialEnd) X(LSP_InteriorBegin) X(LSP_InteriorEnd) X(LSP_TransformBegin)                    \
    X(LSP_TransformEnd) X(LSP_LightBegin) X(LSP_LightEnd) X(LSP_NewCamera) X(LSP_NewImager)             \
    X(LSP_NewObject) X(LSP_NewMaterial) X(LSP_NewPattern) X(LSP_NewLight) X(LSP_NewTexture)             \
    X(LSP_NewTrimmer) X(LSP_NewInterface) X(LSP_NewInterior) X(CreateArgList) X(DestroyArgList)         \
    X(AL_Reset) X(AL_Compactify) X(AL_GetSize) X(AL_Add_String) X(AL_Add_Vector3) X(AL_Add_Int)         \
    X(AL_Add_Float) X(AL_Add_Vector3Array) X(AL_Add_Vector2Array) X(AL_Add_IntArray)                    \
    X(AL_Add_Vector3Array2) X(AL_Add_Vector2Array2) X(AL_Add_IntArray2) X(CreateTransform)              \
    X(DestroyTransform) X(TRS_Compose) X(TRS_Assign) X(TRS_AlignmentTo) X(TRS_AlignmentToZ)             \
    X(TRS_Scaling) X(TRS_Equal) X(TRS_Identity) X(TRS_Invert) X(TRS_Perspective) X(TRS_PTrans)          \
    X(TRS_PTransNL) X(TRS_ReflectionOnXY) X(TRS_Translation) X(TRS_VTrans) X(TRS_WorldToCamera)         \
    X(TRS_Zero) X(TRS_RotationAroundAxis) X(TRS_RotationAroundX) X(TRS_RotationAroundY)                 \
    X(TRS_RotationAroundZ) X(CreateNTransform) X(DestroyNTransform) X(NTRS_Compose) X(NTRS_Assign)      \
    X(NTRS_AlignmentTo) X(NTRS_AlignmentToZ) X(NTRS_Scaling) X(NTRS_Equal) X(NTRS_Identity)             \
    X(NTRS_Invert) X(NTRS_Perspective) X(NTRS_PTrans) X(NTRS_PTransNL) X(NTRS_ReflectionOnXY)           \
    X(NTRS_Translation) X(NTRS_VTrans) X(NTRS_WorldToCamera) X(NTRS_Zero) X(NTRS_RotationAroundAxis)    \
    X(NTRS_RotationAroundX) X(NTRS_RotationAroundY) X(NTRS_RotationAroundZ) X(NTRS_NTrans)              \
    X(CreateLfVector3Array) X(DestroyLfVector3Array) X(CreateLfVector2Array) X(DestroyLfVector2Array)   \
    X(CreateLfIntArray) X(DestroyLfIntArray) X(V3A_CopyFromOstrelArray) X(V2A_CopyFromOstrelArray)      \
    X(VIA_CopyFromOstrelArray) X(CreateLocalSceneProxyTextureMemory) X(CreateFileIOAStream)             \
    X(DestroyFileIOAStream) X(ASCIIServer)

struct LfApi {
#define LF_TEST_MEMBER(name) decltype(&::name) name = nullptr;
    LF_TEST_ENTRIES(LF_TEST_MEMBER)
#undef LF_TEST_MEMBER
    int entryCount = 0;
};

// The loaded service; the first call loads it (a test failure when it cannot be loaded).
const LfApi& Lf();

// A value of an argument list as the tests write it: a name or text, an integer, a
// number, or a vector.
struct V3 {
    double x, y, z;
};
using Arg = std::variant<const char*, int32_t, double, V3>;

// Makes an argument list holding the values in order; the caller destroys it.
LfHandle MakeList(const std::vector<Arg>& values);
// Calls a New entry with a temporary list made from values.
LfIdent NewWith(LfIdent (*entry)(LfHandle, const char*, LfHandle), LfHandle proxy, const char* type,
                const std::vector<Arg>& values);

// The preview scene, built as the program builds it, rendered at size into file.
struct PreviewScene {
    std::string materialType = "plastic";
    std::vector<Arg> materialArgs = {"color", V3{1, 1, 1}};
    std::string file;
    int width = 200, height = 200;
};
// Builds and renders; returns LSP_Render's result (the proxy is destroyed either way).
int32_t RenderPreview(const PreviewScene& scene);

// An image read back by ImageMagick: 8-bit RGB rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    double Luma(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
};
// Converts the file with ImageMagick's convert and reads the result; a test failure and an
// empty picture when that fails.
Picture ReadPicture(const std::string& path);

// A case's name as a test's name: every character but letters and digits becomes "_".
std::string TestName(const std::string& name);

// A fresh folder for a test's files.
std::string TempFolder();
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> FolderEntries(const std::string& folder);
