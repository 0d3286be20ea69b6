/*
 * LfWrapper.dll: the renderer wrapper service.
 *
 * Plain C entries with the C calling convention. Every entry may be called from any one
 * thread at a time (the host calls from its user-interface thread); the service takes no
 * lock of its own. No C++ exception leaves an entry: failures are reported on standard
 * error and through the result.
 *
 * Handles (scene proxies, argument lists, transforms, arrays, streams) and element
 * identifiers are 32-bit values; 0 means none and is never given out. A stale, forged or
 * zero handle is refused with the failure result, never a crash.
 *
 * Results: entries that return int32_t give 1 on success and 0 on failure unless the entry
 * says otherwise. Entries that make something return its new handle or identifier, 0 on
 * failure.
 *
 * Texts are 8-bit, zero-terminated, valid for the call only: the service copies what it
 * keeps. A vector is the address of three doubles x, y, z (a 2-vector: two doubles); it is
 * read during the call only.
 */
#ifndef LFWRAPPER_H
#define LFWRAPPER_H

#include <stdint.h>

#if defined(LFWRAPPER_BUILD)
#define LF_API __attribute__((visibility("default")))
#else
#define LF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t LfHandle; /* proxy, argument list, transform, array or stream; 0 = none */
typedef uint32_t LfIdent;  /* a scene element of one proxy; 0 = none */

/* ---- Element types and their arguments ---------------------------------------------------
 * An argument list is a flat sequence: an argument's name as a string, followed by its
 * value or values. Numbers may come as AL_Add_Float or AL_Add_Int; vectors as
 * AL_Add_Vector3. Unknown names are refused.
 *
 * Lights (LSP_NewLight)
 *   "point":   "position" vector; "color" vector (radiant intensity per channel; the
 *              light falls off with the inverse square of the distance). Casts hard shadows.
 * Objects (LSP_NewObject)
 *   "sphere":  "radius" number (> 0), centred at the origin of the current transform.
 *   "surface-engine": "surfaces" identifier of an object; optional "tolerance" three numbers
 *              and "curvature" number (tessellation controls; see the renderer's notes for
 *              their meaning with analytic surfaces). Added with LSP_AddObject, it carries
 *              the material of the block it was added in.
 * Materials (LSP_NewMaterial); colors are linear reflectances 0 to 1 per channel
 *   "plastic": "color" vector; optional "specular" number (0-1, default 0.5), "roughness"
 *              number (0-1, default 0.1), "diffuse-map" string (path of a PNG or TGA image
 *              whose colors multiply "color").
 *   "matte":   "color" vector; optional "diffuse-map" string.
 *   "metal":   "color" vector; optional "roughness" number (0-1, default 0.2).
 * Imagers (LSP_NewImager)
 *   "tga-saver": "file" string: the path of the true-color TGA file to write.
 * Cameras (LSP_NewCamera)
 *   "pinhole": "eye" vector; "aim" vector; optional "up" vector (default 0, 0, 1) and "fov"
 *              number (vertical field of view in degrees; the default frames a sphere of
 *              radius 2 at the origin seen from (4, 0, 3) fully, with a margin).
 */

/* ---- Scene proxy ------------------------------------------------------------------ */

LF_API LfHandle CreateLocalSceneProxy(void);
LF_API int32_t DestroyLocalSceneProxy(LfHandle proxy);

/* Renders what camera sees into the imager whose block was open when the camera was made;
 * returns when the output is written. width and height in pixels, 1 to 16384. */
LF_API int32_t LSP_Render(LfHandle proxy, LfIdent camera, int32_t width, int32_t height);
/* Sets the scene's indirect light from an argument list (0: the defaults). */
LF_API int32_t LSP_Radiosity(LfHandle proxy, LfHandle args);
LF_API int32_t LSP_AddObject(LfHandle proxy, LfIdent object);
LF_API int32_t LSP_LightOn(LfHandle proxy, LfIdent light);
LF_API int32_t LSP_LightOff(LfHandle proxy, LfIdent light);

LF_API int32_t LSP_ImagerBegin(LfHandle proxy, LfIdent imager);
LF_API int32_t LSP_ImagerEnd(LfHandle proxy);
LF_API int32_t LSP_MaterialBegin(LfHandle proxy, LfIdent material);
LF_API int32_t LSP_MaterialEnd(LfHandle proxy);
LF_API int32_t LSP_InteriorBegin(LfHandle proxy, LfIdent interior);
LF_API int32_t LSP_InteriorEnd(LfHandle proxy);
LF_API int32_t LSP_TransformBegin(LfHandle proxy, LfHandle transform);
LF_API int32_t LSP_TransformEnd(LfHandle proxy);
LF_API int32_t LSP_LightBegin(LfHandle proxy, LfIdent light);
LF_API int32_t LSP_LightEnd(LfHandle proxy);

/* Each New entry makes an element of the given type from an argument list that it reads
 * during the call only. An unknown type or argument name: 0 and a message. */
LF_API LfIdent LSP_NewCamera(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewImager(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewObject(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewMaterial(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewPattern(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewLight(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewTexture(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewTrimmer(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewInterface(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewInterior(LfHandle proxy, const char* type, LfHandle args);

/* ---- Argument lists ----------------------------------------------------------------- */

LF_API LfHandle CreateArgList(void);
LF_API int32_t DestroyArgList(LfHandle list);
LF_API int32_t AL_Reset(LfHandle list);
LF_API int32_t AL_Compactify(LfHandle list);
/* The number of values in the list; -1 for a bad handle. */
LF_API int32_t AL_GetSize(LfHandle list);
LF_API int32_t AL_Add_String(LfHandle list, const char* text);
LF_API int32_t AL_Add_Vector3(LfHandle list, const double* xyz);
LF_API int32_t AL_Add_Int(LfHandle list, int32_t value);
LF_API int32_t AL_Add_Float(LfHandle list, double value);
/* Appends a copy of a whole array. */
LF_API int32_t AL_Add_Vector3Array(LfHandle list, LfHandle array);
LF_API int32_t AL_Add_Vector2Array(LfHandle list, LfHandle array);
LF_API int32_t AL_Add_IntArray(LfHandle list, LfHandle array);
/* Appends a copy of the first count elements of an array. An array value object answers
 * these two numbers with its fifth operation (the array handle) and its sixth (the count);
 * the caller passes (list, sixth, fifth). */
LF_API int32_t AL_Add_Vector3Array2(LfHandle list, uint32_t count, LfHandle array);
LF_API int32_t AL_Add_Vector2Array2(LfHandle list, uint32_t count, LfHandle array);
LF_API int32_t AL_Add_IntArray2(LfHandle list, uint32_t count, LfHandle array);

/* ---- Transforms ----------------------------------------------------------------------
 * A transform is a 4x4 matrix acting on column vectors (p' = M p); a new one is the
 * identity. The setting entries replace the matrix; Compose multiplies. Angles in degrees.
 * An N-transform is the same with the matrix for normals (inverse transpose) kept beside. */

LF_API LfHandle CreateTransform(void);
LF_API int32_t DestroyTransform(LfHandle t);
LF_API int32_t TRS_Compose(LfHandle t, LfHandle first, LfHandle then); /* t = then * first */
LF_API int32_t TRS_Assign(LfHandle t, LfHandle source);
LF_API int32_t TRS_AlignmentTo(LfHandle t, const double* from, const double* to);
LF_API int32_t TRS_AlignmentToZ(LfHandle t, const double* direction);
LF_API int32_t TRS_Scaling(LfHandle t, const double* factors);
LF_API int32_t TRS_Equal(LfHandle a, LfHandle b); /* 1 equal, 0 not, -1 bad handle */
LF_API int32_t TRS_Identity(LfHandle t);
LF_API int32_t TRS_Invert(LfHandle t); /* 0 and unchanged when singular */
LF_API int32_t TRS_Perspective(LfHandle t, double fovYDegrees, double aspect, double zNear,
                               double zFar);
LF_API int32_t TRS_PTrans(LfHandle t, const double* point, double* out);   /* with the divide */
LF_API int32_t TRS_PTransNL(LfHandle t, const double* point, double* out); /* affine part only */
LF_API int32_t TRS_ReflectionOnXY(LfHandle t);
LF_API int32_t TRS_Translation(LfHandle t, const double* offset);
LF_API int32_t TRS_VTrans(LfHandle t, const double* vector, double* out);
LF_API int32_t TRS_WorldToCamera(LfHandle t, const double* eye, const double* aim,
                                 const double* up);
LF_API int32_t TRS_Zero(LfHandle t);
LF_API int32_t TRS_RotationAroundAxis(LfHandle t, const double* axis, double degrees);
LF_API int32_t TRS_RotationAroundX(LfHandle t, double degrees);
LF_API int32_t TRS_RotationAroundY(LfHandle t, double degrees);
LF_API int32_t TRS_RotationAroundZ(LfHandle t, double degrees);

LF_API LfHandle CreateNTransform(void);
LF_API int32_t DestroyNTransform(LfHandle t);
LF_API int32_t NTRS_Compose(LfHandle t, LfHandle first, LfHandle then);
LF_API int32_t NTRS_Assign(LfHandle t, LfHandle source);
LF_API int32_t NTRS_AlignmentTo(LfHandle t, const double* from, const double* to);
LF_API int32_t NTRS_AlignmentToZ(LfHandle t, const double* direction);
LF_API int32_t NTRS_Scaling(LfHandle t, const double* factors);
LF_API int32_t NTRS_Equal(LfHandle a, LfHandle b);
LF_API int32_t NTRS_Identity(LfHandle t);
LF_API int32_t NTRS_Invert(LfHandle t);
LF_API int32_t NTRS_Perspective(LfHandle t, double fovYDegrees, double aspect, double zNear,
                                double zFar);
LF_API int32_t NTRS_PTrans(LfHandle t, const double* point, double* out);
LF_API int32_t NTRS_PTransNL(LfHandle t, const double* point, double* out);
LF_API int32_t NTRS_ReflectionOnXY(LfHandle t);
LF_API int32_t NTRS_Translation(LfHandle t, const double* offset);
LF_API int32_t NTRS_VTrans(LfHandle t, const double* vector, double* out);
LF_API int32_t NTRS_WorldToCamera(LfHandle t, const double* eye, const double* aim,
                                  const double* up);
LF_API int32_t NTRS_Zero(LfHandle t);
LF_API int32_t NTRS_RotationAroundAxis(LfHandle t, const double* axis, double degrees);
LF_API int32_t NTRS_RotationAroundX(LfHandle t, double degrees);
LF_API int32_t NTRS_RotationAroundY(LfHandle t, double degrees);
LF_API int32_t NTRS_RotationAroundZ(LfHandle t, double degrees);
LF_API int32_t NTRS_NTrans(LfHandle t, const double* normal, double* out);

/* ---- Arrays ---------------------------------------------------------------------------- */

LF_API LfHandle CreateLfVector3Array(void);
LF_API int32_t DestroyLfVector3Array(LfHandle array);
LF_API LfHandle CreateLfVector2Array(void);
LF_API int32_t DestroyLfVector2Array(LfHandle array);
LF_API LfHandle CreateLfIntArray(void);
LF_API int32_t DestroyLfIntArray(LfHandle array);
/* Replace the array's contents with count elements read from values (3, 2 or 1 numbers an
 * element). */
LF_API int32_t V3A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count);
LF_API int32_t V2A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count);
LF_API int32_t VIA_CopyFromOstrelArray(LfHandle array, const int32_t* values, int32_t count);

/* ---- Second API level --------------------------------------------------------------------- */

/* A scene proxy whose texture images may take at most megabytes of memory together. */
LF_API LfHandle CreateLocalSceneProxyTextureMemory(int32_t megabytes);
/* A byte stream on a file; mode "r" or "w". */
LF_API LfHandle CreateFileIOAStream(const char* path, const char* mode);
LF_API int32_t DestroyFileIOAStream(LfHandle stream);
/* Exchanges a proxy's scene with a stream in a line-based text form. */
LF_API int32_t ASCIIServer(LfHandle proxy, LfHandle stream);

#ifdef __cplusplus
}
#endif

#endif
