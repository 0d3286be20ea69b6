/*
 * Writes a material as Python source: a comment line naming it, then a dict literal named
 * material. Every field and parameter text is quoted through PythonQuote, and the arguments become
 * (name, value) tuples.
 */
#include "PythonExport.h"

#include <cstdio>

namespace corvane {

namespace {

// A text as a Python string literal.
std::string PythonQuote(const std::string& text) {
    // Backslash, double quote, newline and tab are escaped by name, and other bytes below 0x20 as
    // \xNN (0x01 gives \x01). Bytes from 0x20 up, UTF-8 included, pass unchanged.
    std::string out = "\"";
    for (unsigned char ch : text) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", ch);
                out += hex;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string PythonScript(const std::string& path, const Material& m) {
    // Because a newline in the name becomes \n, the quoted name keeps this comment on one line.
    std::string s = "# Material " + PythonQuote(m.name) + " (corvane-material " +
                    std::to_string(kFormatVersion) + ")\n";
    s += "material = {\n";
    s += "    \"file\": " + PythonQuote(path) + ",\n";
    s += "    \"name\": " + PythonQuote(m.name) + ",\n";
    s += "    \"preview\": " + PythonQuote(m.preview) + ",\n";
    s += "    \"rough_color\": " + PythonQuote(m.roughColor) + ",\n";
    s += "    \"rough_map\": " + PythonQuote(m.roughMap) + ",\n";
    s += "    \"parameters\": [\n";
    for (const auto& p : m.parameters) {
        s += "        {\"name\": " + PythonQuote(p.name) + ", \"type\": " + PythonQuote(p.typeTag) +
             ", \"value\": " + PythonQuote(p.value) + ", \"range\": " + PythonQuote(p.range) +
             ", \"description\": " + PythonQuote(p.description) + "},\n";
    }
    s += "    ],\n";
    s += "    \"render\": " + PythonQuote(m.renderKind) + ",\n";
    s += "    \"arguments\": [\n";
    for (const auto& a : m.arguments)
        s += "        (" + PythonQuote(a.name) + ", " + PythonQuote(a.value) + "),\n";
    // The trailing commas after the last items are valid Python.
    s += "    ],\n}\n";
    return s;
}

} // namespace corvane
