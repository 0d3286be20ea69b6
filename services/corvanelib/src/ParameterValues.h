// The values of a material file: the type tags of parameters, the grammar of numbers, and
// the checks and normal form of a value of each type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Type tags of parameter values.
inline constexpr std::string_view kTagVector3 = "@vc3"; // three numbers
inline constexpr std::string_view kTagFloat = "@flt";   // one number
inline constexpr std::string_view kTagInt = "@int";     // one whole number
inline constexpr std::string_view kTagString = "@str";  // any one-line text
inline constexpr std::string_view kTagTexture = "@tex"; // image path, relative to the file
inline constexpr std::string_view kTagLibrary = "@lib"; // material file path, relative too

bool IsKnownTypeTag(std::string_view tag);
// Whether values of the type are numbers (@vc3, @flt, @int).
bool IsNumericTag(std::string_view tag);

// Checks a value text against a type tag. "." and "," are both taken as the decimal mark.
bool CheckValue(std::string_view typeTag, std::string_view value, std::string& error);
// The value with "," decimal marks written as "." (numeric types only).
std::string NormalizeValue(std::string_view typeTag, std::string_view value);
// Reads one number with "." or "," as its decimal mark, in the grammar of FORMAT.md: what
// is too large for single precision is refused, what is too small even for double reads
// as 0.
bool ParseNumber(std::string_view text, double& number);
// Reads the numbers of a value separated by blanks; false unless there are exactly count.
bool ParseNumbers(std::string_view text, double* numbers, int count);
// Clamps numbers into a parameter's "low high" range text (no change without a range).
void ClampToRange(std::string_view range, double* numbers, int count);

// Texts in the file are single lines: no line breaks or other control characters.
bool IsSingleLine(std::string_view text);

// A range text "low high" into its two numbers; false unless it reads so.
bool ParseRange(std::string_view range, double& low, double& high);

// The blanks of the file's lines.
inline constexpr std::string_view kBlanks = " \t";
// The text without its leading and trailing blanks.
std::string_view Trim(std::string_view text);
// The text in double quotes, as messages show it.
std::string Quote(std::string_view text);
// The words of a text, split at blanks; empty pieces are skipped.
std::vector<std::string_view> Words(std::string_view text);

} // namespace corvane
