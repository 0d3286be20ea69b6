// What every entry of the service does alike: errors reported on standard error and turned
// into the entry's failure result, texts copied into a caller's buffer, null addresses and
// the window thread checked.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace corvane {

// Prints "CorvaneLib: <entry>: <message>" on standard error.
void Report(const char* entry, const std::string& message);

// Runs an entry's body; errors become a message and the failure result.
template <class Result, class Body>
Result Guard(const char* entry, Result failure, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        Report(entry, e.what());
    } catch (...) {
        Report(entry, "unknown error");
    }
    return failure;
}

// Copies text into a buffer of size bytes, cut to fit at a character boundary and always
// zero-terminated. False when the text had to be cut or there is no room at all.
bool CopyText(const std::string& text, char* buffer, int32_t size);
// Whether a caller's text buffer can take at least the terminating zero (else a message).
bool HasRoom(const char* entry, const char* buffer, int32_t size);
// Whether a caller's address is set (else a message naming what is missing).
bool NonNull(const char* entry, const void* pointer, const char* what);
// Whether this is the thread of the Qt application object's windows, with a QApplication
// in place: the only thread the palettes work on (else a message).
bool OnWindowThread(const char* entry);

} // namespace corvane
