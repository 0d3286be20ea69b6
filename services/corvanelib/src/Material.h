// A material as its file describes it, and the text form of that file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The format version this code writes and the newest it reads.
inline constexpr int kFormatVersion = 1;
inline constexpr std::string_view kFormatMagic = "corvane-material";
inline constexpr std::string_view kMaterialExtension = ".cvmat";
// Larger files are refused unread.
inline constexpr std::size_t kMaxMaterialFileSize = 1 << 20;

// Type tags of parameter values.
inline constexpr std::string_view kTagVector3 = "@vc3"; // three numbers
inline constexpr std::string_view kTagFloat = "@flt";   // one number
inline constexpr std::string_view kTagInt = "@int";     // one whole number
inline constexpr std::string_view kTagString = "@str";  // any one-line text
inline constexpr std::string_view kTagTexture = "@tex"; // image path, relative to the file
inline constexpr std::string_view kTagLibrary = "@lib"; // material file path, relative too

bool IsKnownTypeTag(std::string_view tag);

struct Parameter {
    std::string name;
    std::string typeTag;
    std::string value;
    std::string description;
    std::string range; // "low high" for numeric types, empty for none
};

// One argument of the renderer material: a literal value, or "=Name" for a parameter's.
struct RenderArgument {
    std::string name;
    std::string value;
};

struct Material {
    int version = kFormatVersion;
    std::string name;
    std::string preview; // image path relative to the file; empty for none
    std::string roughColor;
    std::string roughMap;
    std::vector<Parameter> parameters;
    std::string renderKind;
    std::vector<RenderArgument> arguments;

    Parameter* FindParameter(std::string_view parameterName);
    const Parameter* FindParameter(std::string_view parameterName) const;
};

// Reads a material file's text. On failure gives false and "line N: reason" in error.
bool ParseMaterial(std::string_view text, Material& material, std::string& error);
// The canonical text of a material; ParseMaterial reads it back unchanged.
std::string SerializeMaterial(const Material& material);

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

} // namespace corvane
