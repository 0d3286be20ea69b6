// File names the importer and the material service's palette give to what they write: a
// material's own name as far as it is safe in a file name on Linux and on Windows, so that a
// library copied between the two keeps every file.
#pragma once

#include <string>

namespace corvane_import {

// The longest stem in bytes: room is left for a map's words, a number and an extension
// within the 255 bytes a file name may take.
inline constexpr size_t kMaxStemBytes = 120;

// A name as a file name's stem. Every letter is kept (UTF-8, any script, its case);
// replaced by a dash are control characters, / \ : * ? " < > |, and bytes that are not
// UTF-8; runs of dashes and blanks left by them become one; dots, dashes and blanks are taken
// off either end (no hidden files, nothing Windows drops); a name that Windows reserves for a
// device (CON, NUL, COM1...) gets an underscore. At most kMaxStemBytes bytes, never cutting
// a character. Empty when nothing is left.
std::string SafeFileStem(const std::string& name);

// A file name folded for comparison: ASCII letters in lower case, as a file system that
// ignores case compares them, so that two files never differ in case alone.
std::string FoldedName(const std::string& name);

} // namespace corvane_import
