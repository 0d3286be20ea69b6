// The open libraries of the service: the handle table, the trees of sub-libraries that
// "@lib" parameters open, and what the library entries look up on a handle.
#pragma once

#include "CorvaneLib.h"
#include "EntrySupport.h"
#include "LockedHandleTable.h"
#include "Library.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

LockedHandleTable<Library>& Libraries();

// The library behind a handle; null and a message when there is none.
Library* FindLibrary(const char* entry, CvnLibrary handle);

// Runs an entry's body on the library behind a handle; failure for a bad handle.
template <class Result, class Body>
Result OnLibrary(const char* entry, CvnLibrary handle, Result failure, Body body) {
    return Guard(entry, failure, [&]() -> Result {
        Library* library = FindLibrary(entry, handle);
        return library ? body(*library) : failure;
    });
}

// Entries that write a text of a library: 0 when the text is in the buffer, 1 on failure.
template <class Text>
int32_t WriteLibraryText(const char* entry, CvnLibrary handle, char* buffer, int32_t size,
                         Text text) {
    return OnLibrary(entry, handle, int32_t(1), [&](Library& library) -> int32_t {
        if (!HasRoom(entry, buffer, size)) return 1;
        std::string value;
        if (!text(library, value)) return 1;
        CopyText(value, buffer, size);
        return 0;
    });
}

// Closes a library and the sub-libraries it gave out.
void CloseTree(CvnLibrary handle);
// Sub-libraries close with the library that gave them out, not on their own.
bool IsOwnedByCaller(const char* entry, CvnLibrary handle, const Library& library);
// Whether which names the material's own text (1), the only one there is.
bool IsOwnText(const char* entry, int32_t which);
// A parameter that exists and has the given type tag, else nullptr and a message.
Parameter* FindTypedParameter(const char* entry, Library& library, const char* name,
                              std::string_view typeTag);
// Forgets the sub-library given out for a parameter, closing it unless it is keep.
void DropSubLibrary(Library& library, const std::string& parameter, CvnLibrary keep);
// The library a "@lib" parameter refers to: opened at the first request and owned by the
// library; 0 when its file does not read.
CvnLibrary SubLibrary(const char* entry, CvnLibrary handle, Library& library,
                      const Parameter& parameter);
// The records of the data walk: the material's canonical lines without blank lines or
// indentation.
std::vector<std::string> DataLines(const Material& material);
// path relative to folder when it lies inside it, else path itself.
std::string PathRelativeTo(const std::string& path, const std::string& folder);

} // namespace corvane
