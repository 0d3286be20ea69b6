/*
 * Checks the numbers a glTF material carries over against their glTF ranges and reports the first
 * one out of range as a sentence naming the field and its value. RangeFault runs the core PBR
 * factors, the emissive factor, the alpha cutoff and the normal scale, then each entry of the
 * extension table through CheckValue, and then the index of refraction on its own. Each check
 * gives an empty string or a fault, and a later check runs only while the fault so far is empty.
 */
#include "MaterialRanges.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace corvane_import {

namespace {

// As the upper bound of a Range this admits any finite number, because Inside turns away every
// non-finite value before it compares.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Up to nine significant digits, so 1.5 shows as "1.5" and 1e20 as "1e+20"; NaN and infinities
// print as the C library spells them.
std::string Shown(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A closed interval from low to high, or open at low when aboveLow is set; words is the text put
// into a fault.
struct Range {
    double low, high;
    bool aboveLow = false; // low itself excluded
    const char* words;
};

constexpr Range kUnit{0, 1, false, "0 to 1"};
constexpr Range kNonNegative{0, kUnbounded, false, "0 or more"};
constexpr Range kPositive{0, kUnbounded, true, "more than 0"};

// NaN and infinities always fail here. For kPositive, 0 fails and 0.001 passes; for kUnit, both 0
// and 1 pass.
bool Inside(double value, const Range& range)
{
    return std::isfinite(value) && (range.aboveLow ? value > range.low : value >= range.low) && value <= range.high;
}

// For example, field "metallicFactor", value "1.5" and range "0 to 1" give "its metallicFactor is
// 1.5; glTF takes 0 to 1".
std::string Fault(const std::string& field, const std::string& value, const char* range)
{
    return "its " + field + " is " + value + "; glTF takes " + range;
}

std::string CheckNumber(const std::string& field, double value, const Range& range)
{
    return Inside(value, range) ? std::string() : Fault(field, Shown(value), range.words);
}

std::string CheckNumbers(const std::string& field, const std::vector<double>& values, size_t count, const Range& range)
{
    // An empty vector counts as the field being absent, so it raises no fault.
    if (values.empty())
        return {};
    // A wrong count is reported before any element is looked at, so a baseColorFactor of 3 numbers
    // gives "holds 3 numbers; glTF takes 4".
    if (values.size() != count)
        return "its " + field + " holds " + std::to_string(values.size()) + " numbers; glTF takes " + std::to_string(count);
    // Each element is named with its index, such as baseColorFactor[2], and only the first one out
    // of range is reported.
    for (size_t i = 0; i < values.size(); ++i)
        if (std::string fault = CheckNumber(field + "[" + std::to_string(i) + "]", values[i], range); !fault.empty())
            return fault;
    return {};
}

// A value of an extension's object, checked when present: a number, or an array of count
// numbers, in range.
std::string CheckValue(const std::string& field, const tinygltf::Value& value, size_t count, const Range& range)
{
    // A count of 1 takes a bare number; any other count takes an array of exactly that many items,
    // each of them a number.
    if (count == 1)
        return value.IsNumber() ? CheckNumber(field, value.GetNumberAsDouble(), range)
                                : "its " + field + " is not a number; glTF takes " + range.words;
    if (!value.IsArray() || value.ArrayLen() != count)
        return "its " + field + " is not " + std::to_string(count) + " numbers; glTF takes " + std::to_string(count) +
               " numbers of " + range.words;
    for (size_t i = 0; i < count; ++i) {
        const tinygltf::Value& item = value.Get(static_cast<int>(i));
        std::string name = field + "[" + std::to_string(i) + "]";
        if (!item.IsNumber())
            return "its " + name + " is not a number; glTF takes " + range.words;
        if (std::string fault = CheckNumber(name, item.GetNumberAsDouble(), range); !fault.empty())
            return fault;
    }
    return {};
}

struct ExtensionField {
    const char* extension;
    const char* key;
    size_t count;
    Range range;
};

// The numbers of the material extensions that are carried over, and their ranges. The index
// of refraction is checked apart: glTF takes 1 or more, or 0.
const ExtensionField kExtensionFields[] = {
    {"KHR_materials_emissive_strength", "emissiveStrength", 1, kNonNegative},
    {"KHR_materials_transmission", "transmissionFactor", 1, kUnit},
    {"KHR_materials_volume", "thicknessFactor", 1, kNonNegative},
    {"KHR_materials_volume", "attenuationDistance", 1, kPositive},
    {"KHR_materials_volume", "attenuationColor", 3, kUnit},
    {"KHR_materials_clearcoat", "clearcoatFactor", 1, kUnit},
    {"KHR_materials_clearcoat", "clearcoatRoughnessFactor", 1, kUnit},
    {"KHR_materials_specular", "specularFactor", 1, kUnit},
    {"KHR_materials_specular", "specularColorFactor", 3, kNonNegative},
    {"KHR_materials_sheen", "sheenColorFactor", 3, kUnit},
    {"KHR_materials_sheen", "sheenRoughnessFactor", 1, kUnit},
};

} // namespace

// The order of the checks decides which fault is reported when a material has several.
std::string RangeFault(const tinygltf::Material& m)
{
    const auto& pbr = m.pbrMetallicRoughness;
    std::string fault = CheckNumbers("pbrMetallicRoughness.baseColorFactor", pbr.baseColorFactor, 4, kUnit);
    if (fault.empty())
        fault = CheckNumber("pbrMetallicRoughness.metallicFactor", pbr.metallicFactor, kUnit);
    if (fault.empty())
        fault = CheckNumber("pbrMetallicRoughness.roughnessFactor", pbr.roughnessFactor, kUnit);
    if (fault.empty())
        fault = CheckNumbers("emissiveFactor", m.emissiveFactor, 3, kUnit);
    // The cutoff counts only in MASK mode, so in any other mode its value is not checked.
    if (fault.empty() && m.alphaMode == "MASK")
        fault = CheckNumber("alphaCutoff", m.alphaCutoff, kNonNegative);
    // The scale is checked only when a normal texture is set, and any finite value passes.
    if (fault.empty() && m.normalTexture.index >= 0 && !std::isfinite(m.normalTexture.scale))
        fault = Fault("normalTexture.scale", Shown(m.normalTexture.scale), "a finite number");
    for (const ExtensionField& field : kExtensionFields) {
        if (!fault.empty())
            break;
        auto it = m.extensions.find(field.extension);
        // An extension that is absent, is not an object or lacks this key is skipped, so only the
        // keys that are present are checked.
        if (it == m.extensions.end() || !it->second.IsObject() || !it->second.Has(field.key))
            continue;
        fault = CheckValue(std::string(field.extension) + "." + field.key, it->second.Get(field.key), field.count,
                           field.range);
    }
    auto ior = m.extensions.find("KHR_materials_ior");
    if (fault.empty() && ior != m.extensions.end() && ior->second.IsObject() && ior->second.Has("ior")) {
        const tinygltf::Value& value = ior->second.Get("ior");
        // The -1 is read only when the value is not a number, and that case takes the first
        // branch, so it never reaches the range test.
        double index = value.IsNumber() ? value.GetNumberAsDouble() : -1;
        // For example, 0.5 is refused while 0, 1 and 1.5 pass.
        if (!value.IsNumber())
            fault = "its KHR_materials_ior.ior is not a number; glTF takes 1 or more, or 0";
        else if (!(std::isfinite(index) && (index >= 1 || index == 0)))
            fault = Fault("KHR_materials_ior.ior", Shown(index), "1 or more, or 0");
    }
    return fault;
}

} // namespace corvane_import
