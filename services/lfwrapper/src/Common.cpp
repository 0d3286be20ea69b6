/*
 * Writes entry-named messages to standard error and quotes texts for those messages, turning
 * control bytes into escapes so that a quoted text stays on one line.
 */
#include "Common.h"

#include <cstdio>

namespace lf {

void ReportError(const char* entry, const std::string& message)
{
    std::fprintf(stderr, "LfWrapper: %s: %s\n", entry, message.c_str());
    std::fflush(stderr);
}

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            // A newline byte, 0x0A, is written as \x0A.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Quote(const char* text)
{
    return text ? Quote(std::string(text)) : std::string("(none)");
}

} // namespace lf
