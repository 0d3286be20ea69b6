// A material as its file describes it, and the text form of that file.
#pragma once

#include "ParameterValues.h"

#include "CorvaneLib.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The format version this code writes and the newest it reads.
inline constexpr int kFormatVersion = 1;
inline constexpr std::string_view kFormatMagic = "corvane-material";
inline constexpr std::string_view kMaterialExtension = CVN_LIBRARY_MATERIAL_EXTENSION;
// Larger files are refused unread.
inline constexpr std::size_t kMaxMaterialFileSize = 1 << 20;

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

// The name of the parameter an argument's value refers to ("=Name", blanks around the name
// aside); nothing for a literal value.
std::optional<std::string_view> ParameterReference(std::string_view argumentValue);
// The value of an argument that refers to a parameter.
std::string ReferenceTo(std::string_view parameterName);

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
    // The parameter an argument refers to; null for a literal value or when there is no
    // parameter of that name.
    const Parameter* ReferencedParameter(const RenderArgument& argument) const;
};

// Reads a material file's text. On failure gives false and "line N: reason" in error.
bool ParseMaterial(std::string_view text, Material& material, std::string& error);
// The canonical text of a material; ParseMaterial reads it back unchanged.
std::string SerializeMaterial(const Material& material);

} // namespace corvane
