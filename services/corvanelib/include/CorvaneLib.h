/*
 * CorvaneLib.dll: the material library service.
 *
 * Plain C entries; every one returns a 32-bit integer and is called on the thread that owns
 * the host's windows. No C++ exception leaves an entry or a hook call: failures are
 * reported on standard error and through the result.
 *
 * Handles (palettes, libraries) are 32-bit values from tables of the service with a
 * generation count; 0 means none and is never given out. A stale, forged or zero handle is
 * refused with the failure result, never a crash.
 *
 * Window handles are the native window id of a widget (QWidget::winId()) as uintptr_t.
 * Texts are 8-bit, zero-terminated, UTF-8; passed texts are valid for the call only.
 * Unless an entry says otherwise the result is 1 on success and 0 on failure.
 */
#ifndef CORVANELIB_H
#define CORVANELIB_H

#include <stdint.h>

#if defined(CORVANELIB_BUILD)
#define CVN_API __attribute__((visibility("default")))
#else
#define CVN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CvnPalette; /* 0 = none */
typedef uint32_t CvnLibrary; /* 0 = none */

/* Hooks. user comes back as it was registered. Called on the windows' thread. */
typedef void (*CvnDragNotifyProc)(void* user, int32_t x, int32_t y, uint32_t kind,
                                  uint8_t* accept);
typedef void (*CvnDropNotifyProc)(void* user, int32_t x, int32_t y, const char* fileName);
typedef void (*CvnOpenDocumentProc)(void* user, const char* fileName);

/* Drag kinds reported by the palette's tabs. */
#define CVN_DRAG_MATERIAL 1u
#define CVN_DRAG_TEXTURE 2u

/* Fixed buffer sizes of CorvaneLibrarySearchParameter. */
#define CVN_SEARCH_TYPE_SIZE 65536
#define CVN_SEARCH_VALUE_SIZE 65536
#define CVN_SEARCH_DESCRIPTION_SIZE 256

CVN_API int32_t CorvaneLibrarySetApplicationHandle(uintptr_t applicationWindow);
CVN_API int32_t CorvaneLibrarySetCorvanePath(const char* serviceFolder);
CVN_API int32_t CorvaneLibraryGetAPIProperty(int32_t which, char* buffer, int32_t size);

CVN_API CvnPalette CorvaneLibraryCreatePaletteForm(const char* libraryFolder);
CVN_API int32_t CorvaneLibraryReleasePaletteForm(CvnPalette palette);
CVN_API int32_t CorvaneLibraryShowPaletteForm(CvnPalette palette, uintptr_t parentWindow);
CVN_API int32_t CorvaneLibrarySetBoundsRect(CvnPalette palette, int32_t left, int32_t top,
                                            int32_t width, int32_t height);
CVN_API int32_t CorvaneLibraryRefresh(CvnPalette palette);
CVN_API int32_t CorvaneLibraryRegistProcOpenDocument(CvnPalette palette, void* user,
                                                     CvnOpenDocumentProc hook);
CVN_API int32_t CorvaneLibraryRegistProcDragNotify(CvnPalette palette, void* user,
                                                   CvnDragNotifyProc hook);
CVN_API int32_t CorvaneLibraryRegistProcDropNotify(CvnPalette palette, void* user,
                                                   CvnDropNotifyProc hook);
CVN_API int32_t CorvaneLibrarySetProperty(CvnPalette palette, const char* name,
                                          const char* value);
CVN_API int32_t CorvaneLibraryGetProperty(CvnPalette palette, const char* name, char* buffer,
                                          int32_t size);

CVN_API CvnLibrary CorvaneLibraryOpenLibrary(const char* fileName);
CVN_API int32_t CorvaneLibraryCloseLibrary(CvnLibrary library);
CVN_API int32_t CorvaneLibrarySetLibraryIDName(CvnLibrary library, const char* idName);
CVN_API int32_t CorvaneLibraryGetLibraryType(CvnLibrary library);
CVN_API int32_t CorvaneLibraryGetLibraryOperator(CvnLibrary library, char* buffer, int32_t size);
CVN_API int32_t CorvaneLibraryGetSizeAsPythonScript(CvnLibrary library);
CVN_API int32_t CorvaneLibraryGetDataAsPythonScript(CvnLibrary library, char* buffer,
                                                    int32_t size);
CVN_API int32_t CorvaneLibraryGetPreviewImageSize(CvnLibrary library, int32_t* width,
                                                  int32_t* height);
/* pixels: width * height 32-bit values, rows from the top, bytes blue, green, red, fourth. */
CVN_API int32_t CorvaneLibraryGetPreviewImage(CvnLibrary library, uint32_t* pixels);
CVN_API int32_t CorvaneLibraryPrepareGetData(CvnLibrary library);
CVN_API int32_t CorvaneLibraryGetNextDataAsString(CvnLibrary library, char* buffer, int32_t size);
/* Makes the material, with the values assigned to it, in the scene of a scene proxy of the
 * renderer service loaded in this process; its identifier there, 0 on failure. */
CVN_API uint32_t CorvaneLibraryGetRenderIdent(CvnLibrary library, uint32_t sceneProxy);
CVN_API int32_t CorvaneLibraryPrepareGetParameter(CvnLibrary library);
CVN_API int32_t CorvaneLibraryGetNextParameter(CvnLibrary library, char* name, int32_t size);
/* typeTag, value and description hold CVN_SEARCH_TYPE_SIZE, CVN_SEARCH_VALUE_SIZE and
 * CVN_SEARCH_DESCRIPTION_SIZE bytes. 1 = found. */
CVN_API int32_t CorvaneLibrarySearchParameter(CvnLibrary library, const char* name,
                                              char* typeTag, char* value, char* description,
                                              CvnLibrary* subLibrary, int32_t* spare);
CVN_API int32_t CorvaneLibraryFindParameter(CvnLibrary library, const char* name);
CVN_API int32_t CorvaneLibraryAssignParameterValue(CvnLibrary library, const char* name,
                                                   const char* typeTag, const char* value);
CVN_API int32_t CorvaneLibraryAssignParameterLib(CvnLibrary library, const char* name,
                                                 CvnLibrary subLibrary);
CVN_API CvnLibrary CorvaneLibraryCreateLibrary(const char* fileName, const char* kind);
CVN_API int32_t CorvaneLibraryCloseAndSaveLibrary(CvnLibrary library);
CVN_API int32_t CorvaneLibrarySetPreviewImage(CvnLibrary library, int32_t width, int32_t height,
                                              const uint32_t* pixels);
CVN_API int32_t CorvaneLibraryRegistLfClassComponent(const char* className, const char* kind);
CVN_API int32_t CorvaneLibraryRegistEstablishedLibraryComponent(const char* name,
                                                                const char* fileName);
CVN_API int32_t CorvaneLibraryRegistParameterPin(const char* className, const char* parameter,
                                                 const char* typeTag);
CVN_API int32_t CorvaneLibrarySelectRoot(const char* folder);
CVN_API int32_t CorvaneLibraryGetRoot(char* buffer, int32_t size);
CVN_API int32_t CorvaneLibraryAddParameterToLfClassComponent(const char* className,
                                                             const char* parameter,
                                                             const char* typeTag,
                                                             const char* defaultValue);
/* which: 1 = the material's own text. 0 when the text is in the buffer (cut to fit). */
CVN_API int32_t CorvaneLibraryGetRoughColor(CvnLibrary library, int32_t which, char* buffer,
                                            int32_t size);
CVN_API int32_t CorvaneLibraryGetRoughMap(CvnLibrary library, int32_t which, char* buffer,
                                          int32_t size);

#ifdef __cplusplus
}
#endif

#endif
