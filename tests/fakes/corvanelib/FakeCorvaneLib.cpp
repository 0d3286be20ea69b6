// The fake material library service. Built in variants:
//   FAKE_CVN_WITHOUT_CREATE_PALETTE  lacks the required CorvaneLibraryCreatePaletteForm
//   FAKE_CVN_WITHOUT_OPTIONAL        lacks the six optional entries
#include "CorvaneLib.h"
#include "FakeCorvaneLib.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using fake_cvn::State;

namespace {

// The one record behind every entry of the fake: each call appends to its calls, and the handles,
// results, texts and pixels the entries hand back are read from it, so a test sets them before it
// drives the binding.
State state;

std::string Num(long long value) { return std::to_string(value); }
// A null pointer is recorded as "(null)" instead of being read, so an entry called with null texts
// still records its call.
std::string Text(const char* text) { return text ? text : "(null)"; }

// The call is recorded before the check for throwIn, so a test that makes an entry fail still
// finds that call in the record; the runtime_error naming the entry then leaves the entry.
void Enter(const char* name, std::vector<std::string> args) {
    state.calls.push_back({name, std::move(args)});
    if (state.throwIn == name) throw std::runtime_error(std::string("fake failure in ") + name);
}

// Copies text into a buffer of size bytes, cut to fit; a zero byte follows when there is room.
void CopyOut(const std::string& text, char* buffer, int32_t size) {
    // A size of zero or less leaves the buffer untouched. Otherwise at most size bytes are copied:
    // "fake" into 8 bytes gives "fake" and a zero byte, while "fake" into 4 bytes fills all four
    // with no zero byte after them.
    if (size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size));
    std::memcpy(buffer, text.data(), n);
    if (n < static_cast<size_t>(size)) buffer[n] = '\0';
}

// Copies text as a zero-terminated string into a buffer of size bytes.
[[maybe_unused]] void CopyString(const std::string& text, char* buffer, size_t size) {
    // The copy is cut to size - 1 bytes so the zero byte always fits: "abc" into 3 bytes gives
    // "ab". Its only caller sits in the optional block, so variants built without it never call
    // it.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

extern "C" {

// Gives out the address of the record itself; whatever a test reads or sets through it is what the
// entries below use.
CVN_API State* FakeCorvaneLibraryState() { return &state; }

// Like most entries here, it only records its arguments and reports a fixed result.
CVN_API int32_t CorvaneLibrarySetApplicationHandle(uintptr_t applicationWindow) {
    Enter("SetApplicationHandle", {Num(static_cast<long long>(applicationWindow))});
    return 1;
}

CVN_API int32_t CorvaneLibrarySetCorvanePath(const char* serviceFolder) {
    Enter("SetCorvanePath", {Text(serviceFolder)});
    return 1;
}

#ifndef FAKE_CVN_WITHOUT_OPTIONAL
// Writes "fake" whatever property is asked for and returns 0. This entry is missing from the
// variant built without the optional entries.
CVN_API int32_t CorvaneLibraryGetAPIProperty(int32_t which, char* buffer, int32_t size) {
    Enter("GetAPIProperty", {Num(which), Num(size)});
    CopyOut("fake", buffer, size);
    return 0;
}
#endif

#ifndef FAKE_CVN_WITHOUT_CREATE_PALETTE
// Hands back the palette handle the test put in the record, so later palette calls can be checked
// to carry that same value.
CVN_API CvnPalette CorvaneLibraryCreatePaletteForm(const char* libraryFolder) {
    Enter("CreatePaletteForm", {Text(libraryFolder)});
    return state.paletteHandle;
}
#endif

CVN_API int32_t CorvaneLibraryReleasePaletteForm(CvnPalette palette) {
    Enter("ReleasePaletteForm", {Num(palette)});
    return 1;
}

CVN_API int32_t CorvaneLibraryShowPaletteForm(CvnPalette palette, uintptr_t parentWindow) {
    Enter("ShowPaletteForm", {Num(palette), Num(static_cast<long long>(parentWindow))});
    return 1;
}

CVN_API int32_t CorvaneLibrarySetBoundsRect(CvnPalette palette, int32_t left, int32_t top,
                                            int32_t width, int32_t height) {
    Enter("SetBoundsRect", {Num(palette), Num(left), Num(top), Num(width), Num(height)});
    return 1;
}

CVN_API int32_t CorvaneLibraryRefresh(CvnPalette palette) {
    Enter("Refresh", {Num(palette)});
    return 1;
}

CVN_API int32_t CorvaneLibraryRegistProcOpenDocument(CvnPalette palette, void*,
                                                     CvnOpenDocumentProc) {
    Enter("RegistProcOpenDocument", {Num(palette)});
    return 1;
}

// The user pointer and the hook are kept in the record, where a test can call the hook as the
// service would during a drag.
CVN_API int32_t CorvaneLibraryRegistProcDragNotify(CvnPalette palette, void* user,
                                                   CvnDragNotifyProc hook) {
    Enter("RegistProcDragNotify", {Num(palette)});
    state.dragUser = user;
    state.dragHook = hook;
    return 1;
}

CVN_API int32_t CorvaneLibraryRegistProcDropNotify(CvnPalette palette, void* user,
                                                   CvnDropNotifyProc hook) {
    Enter("RegistProcDropNotify", {Num(palette)});
    state.dropUser = user;
    state.dropHook = hook;
    return 1;
}

CVN_API int32_t CorvaneLibrarySetProperty(CvnPalette palette, const char* name,
                                          const char* value) {
    Enter("SetProperty", {Num(palette), Text(name), Text(value)});
    return 1;
}

CVN_API int32_t CorvaneLibraryGetProperty(CvnPalette palette, const char* name, char* buffer,
                                          int32_t size) {
    Enter("GetProperty", {Num(palette), Text(name), Num(size)});
    // With any positive size only the zero byte is written, so the caller reads an empty value.
    CopyOut("", buffer, size);
    return 1;
}

// Returns the library handle chosen by the test; with a handle of 0 the caller sees no library.
CVN_API CvnLibrary CorvaneLibraryOpenLibrary(const char* fileName) {
    Enter("OpenLibrary", {Text(fileName)});
    return state.libraryHandle;
}

CVN_API int32_t CorvaneLibraryCloseLibrary(CvnLibrary library) {
    Enter("CloseLibrary", {Num(library)});
    return 1;
}

CVN_API int32_t CorvaneLibrarySetLibraryIDName(CvnLibrary library, const char* idName) {
    Enter("SetLibraryIDName", {Num(library), Text(idName)});
    return 1;
}

CVN_API int32_t CorvaneLibraryGetLibraryType(CvnLibrary library) {
    Enter("GetLibraryType", {Num(library)});
    return 1;
}

#ifndef FAKE_CVN_WITHOUT_OPTIONAL
CVN_API int32_t CorvaneLibraryGetLibraryOperator(CvnLibrary library, char* buffer, int32_t size) {
    Enter("GetLibraryOperator", {Num(library), Num(size)});
    CopyOut("", buffer, size);
    return 1;
}
#endif

// Reports a script size of 0.
CVN_API int32_t CorvaneLibraryGetSizeAsPythonScript(CvnLibrary library) {
    Enter("GetSizeAsPythonScript", {Num(library)});
    return 0;
}

CVN_API int32_t CorvaneLibraryGetDataAsPythonScript(CvnLibrary library, char* buffer,
                                                    int32_t size) {
    Enter("GetDataAsPythonScript", {Num(library), Num(size)});
    CopyOut("", buffer, size);
    return 1;
}

CVN_API int32_t CorvaneLibraryGetPreviewImageSize(CvnLibrary library, int32_t* width,
                                                  int32_t* height) {
    // Both sizes are written even when the test's result reports a failure, so a test can see
    // whether the caller trusts them anyway.
    Enter("GetPreviewImageSize", {Num(library)});
    *width = state.previewWidth;
    *height = state.previewHeight;
    return state.previewSizeResult;
}

CVN_API int32_t CorvaneLibraryGetPreviewImage(CvnLibrary library, uint32_t* pixels) {
    Enter("GetPreviewImage", {Num(library)});
    // The product is taken in long long so large sizes cannot overflow int. No more than the
    // pixels the test supplied are copied: for 2 x 3 with 4 pixels set, entries 4 and 5 of the
    // caller's buffer stay as they were.
    const long long count = static_cast<long long>(state.previewWidth) * state.previewHeight;
    for (long long i = 0; i < count && i < static_cast<long long>(state.previewPixels.size()); ++i)
        pixels[i] = state.previewPixels[static_cast<size_t>(i)];
    return 1;
}

CVN_API int32_t CorvaneLibraryPrepareGetData(CvnLibrary library) {
    Enter("PrepareGetData", {Num(library)});
    return 1;
}

// Returns 0 at the first call and hands back an empty text.
CVN_API int32_t CorvaneLibraryGetNextDataAsString(CvnLibrary library, char* buffer, int32_t size) {
    Enter("GetNextDataAsString", {Num(library), Num(size)});
    CopyOut("", buffer, size);
    return 0;
}

// Returns the render ident set by the test, whatever scene proxy is passed.
CVN_API uint32_t CorvaneLibraryGetRenderIdent(CvnLibrary library, uint32_t sceneProxy) {
    Enter("GetRenderIdent", {Num(library), Num(sceneProxy)});
    return state.renderIdent;
}

CVN_API int32_t CorvaneLibraryPrepareGetParameter(CvnLibrary library) {
    Enter("PrepareGetParameter", {Num(library)});
    return 1;
}

// Returns 0 at the first call and hands back an empty name.
CVN_API int32_t CorvaneLibraryGetNextParameter(CvnLibrary library, char* name, int32_t size) {
    Enter("GetNextParameter", {Num(library), Num(size)});
    CopyOut("", name, size);
    return 0;
}

#ifndef FAKE_CVN_WITHOUT_OPTIONAL
// Records the library, the name and the values that the two out-pointers held on entry.
CVN_API int32_t CorvaneLibrarySearchParameter(CvnLibrary library, const char* name,
                                              char* typeTag, char* value, char* description,
                                              CvnLibrary* subLibrary, int32_t* spare) {
    // Both out-pointers are read on entry, so the record shows what the caller put into them
    // first. The three texts are written only when searchWrites is set, each cut to its fixed
    // CVN_SEARCH_ size.
    Enter("SearchParameter", {Num(library), Text(name), Num(*subLibrary), Num(*spare)});
    if (state.searchWrites) {
        CopyString(state.searchTexts[0], typeTag, CVN_SEARCH_TYPE_SIZE);
        CopyString(state.searchTexts[1], value, CVN_SEARCH_VALUE_SIZE);
        CopyString(state.searchTexts[2], description, CVN_SEARCH_DESCRIPTION_SIZE);
    }
    *subLibrary = state.subLibrary;
    // subLibrary is overwritten on every call and spare is never written, so the result and the
    // sub-library stay under the test's control.
    return state.searchResult;
}
#endif

CVN_API int32_t CorvaneLibraryFindParameter(CvnLibrary library, const char* name) {
    Enter("FindParameter", {Num(library), Text(name)});
    // Returns 0 for any name.
    return 0;
}

CVN_API int32_t CorvaneLibraryAssignParameterValue(CvnLibrary library, const char* name,
                                                   const char* typeTag, const char* value) {
    // Every value is taken with 1, whatever its type tag or its text.
    Enter("AssignParameterValue", {Num(library), Text(name), Text(typeTag), Text(value)});
    return 1;
}

CVN_API int32_t CorvaneLibraryAssignParameterLib(CvnLibrary library, const char* name,
                                                 CvnLibrary subLibrary) {
    Enter("AssignParameterLib", {Num(library), Text(name), Num(subLibrary)});
    return 1;
}

CVN_API CvnLibrary CorvaneLibraryCreateLibrary(const char* fileName, const char* kind) {
    Enter("CreateLibrary", {Text(fileName), Text(kind)});
    // Creates nothing and returns 0 as the library.
    return 0;
}

// Records the library and reports success, with nothing written anywhere.
CVN_API int32_t CorvaneLibraryCloseAndSaveLibrary(CvnLibrary library) {
    Enter("CloseAndSaveLibrary", {Num(library)});
    return 1;
}

CVN_API int32_t CorvaneLibrarySetPreviewImage(CvnLibrary library, int32_t width, int32_t height,
                                              const uint32_t*) {
    // Only the library and the size are recorded; the pixels are not read.
    Enter("SetPreviewImage", {Num(library), Num(width), Num(height)});
    return 1;
}

CVN_API int32_t CorvaneLibraryRegistLfClassComponent(const char* className, const char* kind) {
    Enter("RegistLfClassComponent", {Text(className), Text(kind)});
    return 1;
}

CVN_API int32_t CorvaneLibraryRegistEstablishedLibraryComponent(const char* name,
                                                                const char* fileName) {
    Enter("RegistEstablishedLibraryComponent", {Text(name), Text(fileName)});
    return 1;
}

CVN_API int32_t CorvaneLibraryRegistParameterPin(const char* className, const char* parameter,
                                                 const char* typeTag) {
    Enter("RegistParameterPin", {Text(className), Text(parameter), Text(typeTag)});
    return 1;
}

CVN_API int32_t CorvaneLibrarySelectRoot(const char* folder) {
    // Records the folder and reports success; GetRoot still hands back an empty text afterwards.
    Enter("SelectRoot", {Text(folder)});
    return 1;
}

#ifndef FAKE_CVN_WITHOUT_OPTIONAL
CVN_API int32_t CorvaneLibraryGetRoot(char* buffer, int32_t size) {
    Enter("GetRoot", {Num(size)});
    CopyOut("", buffer, size);
    return 1;
}
#endif

CVN_API int32_t CorvaneLibraryAddParameterToLfClassComponent(const char* className,
                                                             const char* parameter,
                                                             const char* typeTag,
                                                             const char* defaultValue) {
    Enter("AddParameterToLfClassComponent",
          {Text(className), Text(parameter), Text(typeTag), Text(defaultValue)});
    return 1;
}

#ifndef FAKE_CVN_WITHOUT_OPTIONAL
CVN_API int32_t CorvaneLibraryGetRoughColor(CvnLibrary library, int32_t which, char* buffer,
                                            int32_t size) {
    Enter("GetRoughColor", {Num(library), Num(which), Num(size)});
    // The color is copied only when the test's result is 0; with any other result the buffer stays
    // as the caller left it.
    if (state.roughColorResult == 0) CopyOut(state.roughColor, buffer, size);
    return state.roughColorResult;
}

CVN_API int32_t CorvaneLibraryGetRoughMap(CvnLibrary library, int32_t which, char* buffer,
                                          int32_t size) {
    Enter("GetRoughMap", {Num(library), Num(which), Num(size)});
    // The map text is copied only when roughMapResult is 0, the same rule as for the rough color.
    if (state.roughMapResult == 0) CopyOut(state.roughMap, buffer, size);
    return state.roughMapResult;
}
#endif

} // extern "C"

// The complete fake defines every entry of the service's list: one missing fails the link
// (the table is kept: it has external linkage, hidden like everything but the entries).
#if !defined(FAKE_CVN_WITHOUT_CREATE_PALETTE) && !defined(FAKE_CVN_WITHOUT_OPTIONAL)
#define FAKE_CVN_ENTRY_ADDRESS(name, required) reinterpret_cast<const void*>(&CorvaneLibrary##name),
// A const object at namespace scope has internal linkage unless it is declared extern, so this
// declaration is what gives the table external linkage.
extern const void* const fakeCvnEveryEntry[];
// CVN_ENTRIES expands the macro once per entry; the required flag is ignored and each expansion
// ends in a comma. The name OpenLibrary, for example, becomes the address of
// CorvaneLibraryOpenLibrary.
const void* const fakeCvnEveryEntry[] = {CVN_ENTRIES(FAKE_CVN_ENTRY_ADDRESS)};
#undef FAKE_CVN_ENTRY_ADDRESS
#endif
