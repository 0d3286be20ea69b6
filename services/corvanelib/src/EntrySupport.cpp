/*
 * Implements the shared entry helpers: messages go to standard error and are flushed at once, and
 * each check reports its own message before returning false.
 */
#include "EntrySupport.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace corvane {

void Report(const char* entry, const std::string& message) {
    std::fprintf(stderr, "CorvaneLib: %s: %s\n", entry, message.c_str());
    std::fflush(stderr);
}

bool CopyText(const std::string& text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    std::size_t n = text.size();
    // Whole only when the text and its zero fit: size 5 takes at most 4 bytes.
    const bool whole = n < static_cast<std::size_t>(size);
    if (!whole) {
        // Keeps a byte for the zero, then backs off while the first byte left out is a
        // continuation byte: "ab" plus a two-byte character at size 4 gives n 3, then 2.
        n = static_cast<std::size_t>(size) - 1;
        // Never leave half of a multibyte character behind.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return whole;
}

bool HasRoom(const char* entry, const char* buffer, int32_t size) {
    if (!buffer || size <= 0) Report(entry, "no buffer to write into");
    return buffer && size > 0;
}

bool NonNull(const char* entry, const void* pointer, const char* what) {
    if (!pointer) Report(entry, std::string(what) + " is missing (null)");
    return pointer != nullptr;
}

bool OnWindowThread(const char* entry) {
    // With no application object, the && stops before thread() is called on a null instance.
    const bool ok = qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                    QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!ok)
        Report(entry, "palettes are made and used on the thread of the application's windows "
                      "(a QApplication must exist)");
    return ok;
}

} // namespace corvane
