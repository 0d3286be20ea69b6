/*
 * CorvaneLib.dll: the material library service.
 *
 * Plain C entries, each returning a 32-bit value: a result (int32_t), a handle (CvnPalette,
 * CvnLibrary) or an identifier of the renderer (uint32_t). Which thread may call which entry
 * is said under Threads below. No C++ exception leaves an entry or a hook call: failures are
 * reported on standard error and through the result.
 *
 * Handles (palettes, libraries) are 32-bit values from tables of the service with a
 * generation count; 0 means none and is never given out. A stale, forged or zero handle is
 * refused with the failure result, never a crash. No handle is ever given out twice: a
 * table slot is retired once its generation count is used up, which bounds the handles of
 * one kind at 65535 x 4095 in the life of a process.
 *
 * Window handles are the native window id of a widget (QWidget::winId()) as uintptr_t.
 * Texts are 8-bit, zero-terminated, UTF-8; passed texts are valid for the call only.
 * Unless an entry says otherwise the result is 1 on success and 0 on failure.
 *
 * Text results: an entry that fills a caller's buffer of `size` bytes never writes past
 * it. A longer text is cut to fit (never inside a multibyte character) and is always
 * zero-terminated inside the buffer. A null buffer or a size of 0 or less writes nothing.
 *
 * Threads: palette entries work only on the thread of the Qt application object (a
 * QApplication must exist); elsewhere they fail. Library and component entries may be
 * called from any thread, one thread at a time for one library handle.
 *
 * Ownership: the caller owns every buffer it passes. Palettes and libraries belong to the
 * caller from the entry that makes them until the entry that releases or closes them,
 * except sub-libraries (see SearchParameter), which belong to the library that gave them
 * out. Nothing the service returns must be freed by the caller.
 *
 * Files: a material is one text file ending in ".cvmat" (see FORMAT.md beside the
 * service's sources). Only CloseAndSaveLibrary writes files; every other entry leaves files
 * as they are. A library folder holds its materials, its images in the subfolder
 * "textures" and the materials' previews in the subfolder "previews" (the CVN_LIBRARY_
 * names below).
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

/* The version of this entry set, CorvaneLibraryGetAPIProperty(CVN_PROPERTY_API_VERSION). */
#define CVN_API_VERSION 1

/* which of CorvaneLibraryGetAPIProperty. */
#define CVN_PROPERTY_API_VERSION 0        /* "1" */
#define CVN_PROPERTY_SERVICE_VERSION 1    /* "CorvaneLib 1.0" */
#define CVN_PROPERTY_SERVICE_FOLDER 2     /* the folder given to SetCorvanePath */
#define CVN_PROPERTY_FORMAT_VERSION 3     /* the newest material file version read: "1" */
#define CVN_PROPERTY_MATERIAL_EXTENSION 4 /* ".cvmat" */

/* Palette properties (SetProperty / GetProperty). */
#define CVN_PALETTE_VISIBLE_TAB "VisibleTab"       /* "material" or "texture"; read, write */
#define CVN_PALETTE_SEARCH_TEXT "SearchText"       /* the search field's text; read, write */
#define CVN_PALETTE_THUMBNAIL_SIZE "ThumbnailSize" /* pixels, 32 to 256, default 64; r, w */
#define CVN_PALETTE_LIBRARY_FOLDER "LibraryFolder" /* the folders shown, one a line; r only */
#define CVN_PALETTE_ITEM_COUNT "ItemCount"         /* items the visible tab shows; read only */
#define CVN_PALETTE_SELECTED_FILE "SelectedFile"   /* full path of the current item, or "" */
#define CVN_PALETTE_DRAGGING "Dragging"            /* "1" while a drag runs, else "0" */
#define CVN_PALETTE_SEARCH_READY "SearchReady"    /* "1" once the search knows every material's
                                                     texts, "0" while they are being read */

/* CorvaneLibraryGetLibraryType: the one type of library there is, a material file. */
#define CVN_LIBRARY_MATERIAL 1

/* A library folder: the extension of its material files, its subfolder of images (the
 * "texture" tab's) and its subfolder of previews (previews/<file name>.png). */
#define CVN_LIBRARY_MATERIAL_EXTENSION ".cvmat"
#define CVN_LIBRARY_TEXTURE_FOLDER "textures"
#define CVN_LIBRARY_PREVIEW_FOLDER "previews"

/* ---- Service ----------------------------------------------------------------------------- */

/* Remembers the host's main window (any value, 0 included). Always 1. */
CVN_API int32_t CorvaneLibrarySetApplicationHandle(uintptr_t applicationWindow);
/* Remembers the folder the service was loaded from (with or without a trailing separator).
 * 1 when it is an existing folder; 0 and a message when it is not (it is kept all the
 * same) or when serviceFolder is null. */
CVN_API int32_t CorvaneLibrarySetCorvanePath(const char* serviceFolder);
/* Writes the text of a CVN_PROPERTY_ value into buffer (size bytes). 0 when the text is in
 * the buffer (cut to fit); 1 and nothing written when buffer is null or size <= 0; 2, an
 * empty text and a message for an unknown which. */
CVN_API int32_t CorvaneLibraryGetAPIProperty(int32_t which, char* buffer, int32_t size);

/* ---- Palette ------------------------------------------------------------------------------
 * A palette is a Qt widget with two tabs: "material" lists the library folder's *.cvmat
 * files (drag kind CVN_DRAG_MATERIAL), "texture" the images (*.png, *.jpg, *.jpeg, *.bmp) of
 * its "textures" subfolder (drag kind CVN_DRAG_TEXTURE). Each shows a grid of thumbnails
 * with names, read on a worker thread as they come into view, and a search field that
 * keeps the items that hold every word of its text, case and accents aside, in their file
 * name, or for materials also in their name, rough color, rough map, parameter names and
 * descriptions or render kind ("metal" finds the metals). While it is open the palette
 * follows its folders: files added, changed or removed show within a second (a file read
 * while it is being written shows as broken until it is complete). It keeps an index of each
 * library folder (names and search texts, with each file's size and time of change) in
 * $XDG_CACHE_HOME/corvane (else ~/.cache/corvane), so that a large folder's names are known
 * at once; an entry counts only while its file is unchanged, and an index that does not
 * read whole is ignored. The library folder itself is never written.
 *
 * The drag: a press on an item and a move of the system's drag distance start it. From
 * then on the palette holds the mouse and the keyboard; every move calls the drag hook with
 * the global screen point, the item's drag kind and an accept byte preset to 0, and the
 * cursor shows whether the hook set it. A release where the hook accepts calls the drop hook
 * with the point and the item file's full path; a release where it refuses, or Escape, ends
 * the drag with no drop. A double click on an item calls the open-document hook with the
 * file's full path. Errors that a hook raises are reported and otherwise ignored.
 * A palette may be released from inside one of its hooks; it goes when the hook returns. */

/* A new, hidden palette showing libraryFolder (relative names are taken from the root, see
 * SelectRoot). A missing folder gives a palette that says so and shows nothing until a
 * Refresh finds it. libraryFolder may name several folders, one a line (empty lines are
 * skipped): each tab then shows the items of each folder in turn, and marks with a lock
 * those of a folder this process may not write (the user's own library before read-only
 * samples, for example). 0 and a message when libraryFolder is null or there is no
 * QApplication on this thread. */
CVN_API CvnPalette CorvaneLibraryCreatePaletteForm(const char* libraryFolder);
/* Destroys the palette and its window; the handle is dead afterwards. */
CVN_API int32_t CorvaneLibraryReleasePaletteForm(CvnPalette palette);
/* Makes the palette a child of the host widget whose window id is parentWindow (found with
 * QWidget::find; the widget must have a native window) and shows it. It takes the bounds a
 * SetBoundsRect gave before, else it fills the parent's area until SetBoundsRect places it.
 * Showing it again in the same parent only shows it. 0 when no widget of this process has
 * that id. */
CVN_API int32_t CorvaneLibraryShowPaletteForm(CvnPalette palette, uintptr_t parentWindow);
/* Places the palette inside its parent: position and size in the parent's pixels. 0 for a
 * negative size or a side above 100000. */
CVN_API int32_t CorvaneLibrarySetBoundsRect(CvnPalette palette, int32_t left, int32_t top,
                                            int32_t width, int32_t height);
/* Reads the library folder again (both tabs); the tab and the search text stay. */
CVN_API int32_t CorvaneLibraryRefresh(CvnPalette palette);
/* Registers the hooks; a null hook unregisters. user comes back unchanged. */
CVN_API int32_t CorvaneLibraryRegistProcOpenDocument(CvnPalette palette, void* user,
                                                     CvnOpenDocumentProc hook);
CVN_API int32_t CorvaneLibraryRegistProcDragNotify(CvnPalette palette, void* user,
                                                   CvnDragNotifyProc hook);
CVN_API int32_t CorvaneLibraryRegistProcDropNotify(CvnPalette palette, void* user,
                                                   CvnDropNotifyProc hook);
/* Sets a writable CVN_PALETTE_ property. 0 and a message for an unknown or read-only name or
 * a value it does not take (a tab other than "material" or "texture", a size out of range). */
CVN_API int32_t CorvaneLibrarySetProperty(CvnPalette palette, const char* name,
                                          const char* value);
/* Writes a CVN_PALETTE_ property's text into buffer (cut to fit). 1 when written; 0 for an
 * unknown name (the buffer then holds ""), a bad handle, or no room. */
CVN_API int32_t CorvaneLibraryGetProperty(CvnPalette palette, const char* name, char* buffer,
                                          int32_t size);

/* ---- Libraries ----------------------------------------------------------------------------
 * A library handle is one open material file, read whole when it is opened. Values that
 * are assigned and names or previews that are set stay on the handle (the file is not
 * touched) until CloseAndSaveLibrary writes them. */

/* Opens a material file: a path (relative ones are taken from the root, see SelectRoot)
 * or the name of an established component (RegistEstablishedLibraryComponent). 0 and a
 * message when the file is missing, unreadable, larger than 1 MiB or malformed. */
CVN_API CvnLibrary CorvaneLibraryOpenLibrary(const char* fileName);
/* Closes a library and the sub-libraries it gave out; nothing is written. 0 for a
 * sub-library (it closes with the library that gave it out). */
CVN_API int32_t CorvaneLibraryCloseLibrary(CvnLibrary library);
/* Sets the material's name (one line, not empty). */
CVN_API int32_t CorvaneLibrarySetLibraryIDName(CvnLibrary library, const char* idName);
/* CVN_LIBRARY_MATERIAL for a live handle; 0 for a bad one. */
CVN_API int32_t CorvaneLibraryGetLibraryType(CvnLibrary library);
/* Writes the renderer material the library becomes ("plastic", "matte", "metal",
 * "metallic-roughness" or a registered class). 0 when the text is in the buffer (cut to
 * fit), 1 on failure. */
CVN_API int32_t CorvaneLibraryGetLibraryOperator(CvnLibrary library, char* buffer, int32_t size);
/* The number of bytes, the terminating zero included, of the material as a Python script
 * (a dict named material with its file, name, texts, parameters and renderer arguments);
 * 0 on failure. */
CVN_API int32_t CorvaneLibraryGetSizeAsPythonScript(CvnLibrary library);
/* Writes that script. 1 when it fits whole; 0 when it had to be cut (the buffer holds the
 * cut text) or on failure. */
CVN_API int32_t CorvaneLibraryGetDataAsPythonScript(CvnLibrary library, char* buffer,
                                                    int32_t size);
/* The preview's size in pixels. 1 when the image is ready; 0 when the material names no
 * preview (silently) or its image cannot be read (with a message). Read once per handle. */
CVN_API int32_t CorvaneLibraryGetPreviewImageSize(CvnLibrary library, int32_t* width,
                                                  int32_t* height);
/* pixels: width * height 32-bit values, rows from the top, bytes blue, green, red, fourth.
 * The caller's buffer must hold the size GetPreviewImageSize gave. The fourth byte is the
 * image's opacity (255 for opaque previews). 1 when written, 0 when there is no preview. */
CVN_API int32_t CorvaneLibraryGetPreviewImage(CvnLibrary library, uint32_t* pixels);
/* Starts the data walk over the material's records: the lines of its file in their
 * canonical form (header, then each parameter's lines, then the render block), without
 * blank lines or indentation, as they are now (assigned values included). */
CVN_API int32_t CorvaneLibraryPrepareGetData(CvnLibrary library);
/* The next record into buffer (cut to fit): 1; 0 and "" after the last. Starts the walk
 * when PrepareGetData has not been called. */
CVN_API int32_t CorvaneLibraryGetNextDataAsString(CvnLibrary library, char* buffer, int32_t size);
/* Makes the material, with the values assigned to it, in the scene of a scene proxy of the
 * renderer service loaded in this process; its identifier there, 0 on failure.
 * The renderer (LfWrapper.dll) must already be loaded: the service finds it by that name
 * and never loads it. Parameter values are clamped into their declared range. The
 * material's "color" (the "Color" parameter of the sample materials, or a literal color of
 * the file) is a display color, sRGB-encoded, 0 to 1 per component, as a color picker shows
 * it: it is clamped into 0 to 1 and converted with the sRGB transfer function into the
 * linear reflectance the renderer takes (0.5 becomes about 0.214; 0 and 1 stay). A texture
 * image that does not exist is left out, with a message. 0 and a message when no renderer
 * is loaded, the proxy is 0 or unknown to the renderer, or the renderer refuses the
 * material. */
CVN_API uint32_t CorvaneLibraryGetRenderIdent(CvnLibrary library, uint32_t sceneProxy);
/* Starts the walk over the parameter names, in file order. */
CVN_API int32_t CorvaneLibraryPrepareGetParameter(CvnLibrary library);
/* The next parameter's name into name (size bytes, cut to fit): 1; 0 and "" after the
 * last. Starts from the first when PrepareGetParameter has not been called. */
CVN_API int32_t CorvaneLibraryGetNextParameter(CvnLibrary library, char* name, int32_t size);
/* typeTag, value and description hold CVN_SEARCH_TYPE_SIZE, CVN_SEARCH_VALUE_SIZE and
 * CVN_SEARCH_DESCRIPTION_SIZE bytes. 1 = found.
 * Each non-null buffer receives its text, cut to fit and zero-terminated; when the result
 * is not 1 they receive "". *subLibrary (when not null) receives 0, or for a parameter of
 * type "@lib" the handle of the library it refers to: opened at the first search, owned by
 * this library, the same handle at later searches, closed with this library. *spare (when
 * not null) receives 0. 0 for an unknown parameter (no message), a bad handle or a null
 * name. */
CVN_API int32_t CorvaneLibrarySearchParameter(CvnLibrary library, const char* name,
                                              char* typeTag, char* value, char* description,
                                              CvnLibrary* subLibrary, int32_t* spare);
/* 1 when the material has a parameter of that name, else 0. */
CVN_API int32_t CorvaneLibraryFindParameter(CvnLibrary library, const char* name);
/* Gives a parameter a new value on this handle. typeTag must be the parameter's own and the
 * value must read as it: "@vc3" three numbers separated by blanks, "@flt" a number, "@int" a
 * whole number ("." and "," are both taken as the decimal mark, so "0,500 1.0 1.0" is
 * 0.5 1 1), "@str" one line, "@tex" and "@lib" a file path. Numbers follow FORMAT.md: one
 * sign at most, larger than single precision refused, too small for it read as it comes
 * (so "1e-400" is 0), as the host's number edits read them. 0 and a message for an unknown
 * parameter (a material without "Color" refuses "Color"), another type tag or a value that
 * does not read; the old value then stays. */
CVN_API int32_t CorvaneLibraryAssignParameterValue(CvnLibrary library, const char* name,
                                                   const char* typeTag, const char* value);
/* Makes a "@lib" parameter refer to the file of another open library (kept relative to this
 * material's folder when it lies inside it). 0 for another type, the library itself or a
 * bad handle. */
CVN_API int32_t CorvaneLibraryAssignParameterLib(CvnLibrary library, const char* name,
                                                 CvnLibrary subLibrary);
/* A new material, not written until CloseAndSaveLibrary: named after the file, made as the
 * renderer material kind ("plastic", "matte", "metal", "metallic-roughness" or a registered
 * class), with a parameter for each pinned argument (for the built-in kinds "Color",
 * "@vc3", 0.8 0.8 0.8, range 0 1). 0 when the file exists already, its folder does not, or kind is unknown. */
CVN_API CvnLibrary CorvaneLibraryCreateLibrary(const char* fileName, const char* kind);
/* Writes the material file (and the preview image, when SetPreviewImage gave one, as PNG at
 * the material's preview path when that lies inside the material's folder, else at
 * previews/<file name>.png) and closes the library. Files are replaced through a temporary
 * file made exclusively under a random name beside them, so a failed write leaves the old
 * file whole and no link in the folder is followed; a folder on the preview's path that is
 * a link (or a file) fails the save. On failure the library stays open and the result is
 * 0. */
CVN_API int32_t CorvaneLibraryCloseAndSaveLibrary(CvnLibrary library);
/* Sets the preview on this handle from width * height pixels laid out as GetPreviewImage
 * gives them; 1 to 4096 pixels a side. Written by CloseAndSaveLibrary. */
CVN_API int32_t CorvaneLibrarySetPreviewImage(CvnLibrary library, int32_t width, int32_t height,
                                              const uint32_t* pixels);

/* ---- Components ---------------------------------------------------------------------------
 * The renderer material classes a material may become. "plastic", "matte", "metal" and
 * "metallic-roughness" are built in with the arguments the renderer documents; more may be
 * registered for the life of the process. A registration changes no open library. */

/* Registers a renderer material class named className (one word); kind must be
 * "material". 1 also when the class exists already. */
CVN_API int32_t CorvaneLibraryRegistLfClassComponent(const char* className, const char* kind);
/* Gives an open-able name to a material file: OpenLibrary(name) then opens fileName.
 * The file must read as a material now. A later registration of the name replaces it. */
CVN_API int32_t CorvaneLibraryRegistEstablishedLibraryComponent(const char* name,
                                                                const char* fileName);
/* Pins an argument of a class: materials that CreateLibrary makes of the class get a
 * parameter for it, named after the argument ("diffuse-map" gives "DiffuseMap"), of typeTag,
 * which must be able to feed the argument. */
CVN_API int32_t CorvaneLibraryRegistParameterPin(const char* className, const char* parameter,
                                                 const char* typeTag);
/* Sets the folder that relative file names are taken from (an existing folder; "" for the
 * process's working folder, the default). */
CVN_API int32_t CorvaneLibrarySelectRoot(const char* folder);
/* Writes the root folder ("" when none is selected). 0 when the text is in the buffer (cut
 * to fit), 1 when nothing could be written. */
CVN_API int32_t CorvaneLibraryGetRoot(char* buffer, int32_t size);
/* Adds (or replaces) an argument of a registered class: the renderer takes it as typeTag
 * ("@vc3" a vector, "@flt" a number, "@int" a whole number, "@str" a text, "@tex" an image
 * path); defaultValue (null or "" for none) is passed when a material gives no value. */
CVN_API int32_t CorvaneLibraryAddParameterToLfClassComponent(const char* className,
                                                             const char* parameter,
                                                             const char* typeTag,
                                                             const char* defaultValue);
/* which: 1 = the material's own text. 0 when the text is in the buffer (cut to fit).
 * The rough color and rough map are short descriptions for people ("" when the file has
 * none). 1 and a message for a bad handle, another which, or no buffer. */
CVN_API int32_t CorvaneLibraryGetRoughColor(CvnLibrary library, int32_t which, char* buffer,
                                            int32_t size);
CVN_API int32_t CorvaneLibraryGetRoughMap(CvnLibrary library, int32_t which, char* buffer,
                                          int32_t size);

/* ---- The entry list -----------------------------------------------------------------------
 * Every entry above, one a line, in the order above, as X(name, required), name without its
 * "CorvaneLibrary" prefix: required 1 for the entries a host needs, 0 for those it can do
 * without (it stands in for them). The service's export map, the host's binding, the fakes
 * and the C++ table of services/shared/CorvaneLibEntries.h, for the programs that load the
 * service themselves, are made from this list. A new entry is its prototype above and one
 * line here. */
#define CVN_ENTRIES(X)                                                                      \
    X(SetApplicationHandle, 1)                                                              \
    X(SetCorvanePath, 1)                                                                    \
    X(GetAPIProperty, 0)                                                                    \
    X(CreatePaletteForm, 1)                                                                 \
    X(ReleasePaletteForm, 1)                                                                \
    X(ShowPaletteForm, 1)                                                                   \
    X(SetBoundsRect, 1)                                                                     \
    X(Refresh, 1)                                                                           \
    X(RegistProcOpenDocument, 1)                                                            \
    X(RegistProcDragNotify, 1)                                                              \
    X(RegistProcDropNotify, 1)                                                              \
    X(SetProperty, 1)                                                                       \
    X(GetProperty, 1)                                                                       \
    X(OpenLibrary, 1)                                                                       \
    X(CloseLibrary, 1)                                                                      \
    X(SetLibraryIDName, 1)                                                                  \
    X(GetLibraryType, 1)                                                                    \
    X(GetLibraryOperator, 0)                                                                \
    X(GetSizeAsPythonScript, 1)                                                             \
    X(GetDataAsPythonScript, 1)                                                             \
    X(GetPreviewImageSize, 1)                                                               \
    X(GetPreviewImage, 1)                                                                   \
    X(PrepareGetData, 1)                                                                    \
    X(GetNextDataAsString, 1)                                                               \
    X(GetRenderIdent, 1)                                                                    \
    X(PrepareGetParameter, 1)                                                               \
    X(GetNextParameter, 1)                                                                  \
    X(SearchParameter, 0)                                                                   \
    X(FindParameter, 1)                                                                     \
    X(AssignParameterValue, 1)                                                              \
    X(AssignParameterLib, 1)                                                                \
    X(CreateLibrary, 1)                                                                     \
    X(CloseAndSaveLibrary, 1)                                                               \
    X(SetPreviewImage, 1)                                                                   \
    X(RegistLfClassComponent, 1)                                                            \
    X(RegistEstablishedLibraryComponent, 1)                                                 \
    X(RegistParameterPin, 1)                                                                \
    X(SelectRoot, 1)                                                                        \
    X(GetRoot, 0)                                                                           \
    X(AddParameterToLfClassComponent, 1)                                                    \
    X(GetRoughColor, 0)                                                                     \
    X(GetRoughMap, 0)

#ifdef __cplusplus
}
#endif

#endif
