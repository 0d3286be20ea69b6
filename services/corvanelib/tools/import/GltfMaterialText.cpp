/*
 * Turns one glTF material into the text of a library material file, plus the helpers that resolve
 * its texture references. MaterialText clamps the core factors into range and writes a header,
 * including a short color summary from RoughColor and a list of its maps. It then writes three
 * parameters and a "render metallic-roughness" block. GlassLines, SpecularLines, SheenLines and
 * CoatLines add that block's lines for extensions that CarriedOver names, and push words into
 * leftOut for the parts they drop. ImageOf, ExtensionTextureOf, TransformOf and kExtensionMaps
 * resolve texture references into images and transforms; each MapUse's image colors feed
 * RoughColor.
 */
#include "GltfMaterialText.h"

#include "CorvaneLib.h"
#include "DisplayColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace corvane_import {

namespace {

// Non-finite values are written as 0. %.6g keeps six significant digits, so 0.123456789 becomes
// "0.123457" and 1e12 becomes "1e+12", well within the 32 bytes.
std::string Number(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// std::clamp would pass NaN through, so non-finite input is mapped to 0 before clamping.
double Clamp01(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// A short or missing factor array, or a non-finite element, yields the fallback, so an absent
// baseColorFactor reads as glTF's default white.
double Factor(const std::vector<double>& values, size_t i, double fallback)
{
    return i < values.size() && std::isfinite(values[i]) ? values[i] : fallback;
}

// A few words for a display color, for people skimming the palette.
std::string ColorWords(const std::array<double, 3>& display, bool metal)
{
    // Chroma is the spread between the brightest and dimmest channel. Below 0.08 the color counts
    // as grey and is named by brightness alone: (0.5, 0.48, 0.47) has chroma 0.03 and high 0.5, so
    // it is "grey".
    double high = std::max({display[0], display[1], display[2]}), low = std::min({display[0], display[1], display[2]});
    double chroma = high - low;
    std::string words;
    if (chroma < 0.08) {
        words = high > 0.9 ? "white" : high > 0.65 ? "light grey" : high > 0.35 ? "grey" : high > 0.12 ? "dark grey" : "black";
    } else {
        // Hue follows the usual hexagonal formula: a 0 to 6 sector, then degrees. For (0.9, 0.5,
        // 0.1), red is highest and chroma is 0.8, so (0.5 - 0.1) / 0.8 = 0.5 sectors, which is 30
        // degrees, which is "orange". The +6 and fmod fold negative sectors (blue above green)
        // back into range.
        double r = display[0], g = display[1], b = display[2], hue;
        if (high == r)
            hue = std::fmod((g - b) / chroma + 6, 6);
        else if (high == g)
            hue = (b - r) / chroma + 2;
        else
            hue = (r - g) / chroma + 4;
        hue *= 60;
        const char* name = hue < 15 ? "red" : hue < 45 ? "orange" : hue < 70 ? "yellow" : hue < 160 ? "green"
                         : hue < 200 ? "cyan" : hue < 255 ? "blue" : hue < 290 ? "purple" : hue < 335 ? "pink" : "red";
        // A brightest channel below 0.4 adds "dark"; a bright color whose dimmest channel is also
        // above 0.5 adds "pale". The (0.9, 0.5, 0.1) example gets neither prefix.
        words = std::string(high < 0.4 ? "dark " : high > 0.85 && low > 0.5 ? "pale " : "") + name;
    }
    return words + (metal ? " metal" : "");
}

// An extension's object of material m, or null.
const tinygltf::Value* Extension(const tinygltf::Material& m, const char* name)
{
    // An extension whose value is not a JSON object is treated as absent, so every helper below
    // receives null and falls back.
    auto it = m.extensions.find(name);
    return it != m.extensions.end() && it->second.IsObject() ? &it->second : nullptr;
}

// A number of an extension's object: fallback when it is missing, not a number or not
// finite, clamped into low to high otherwise.
double ExtensionNumber(const tinygltf::Value* extension, const char* key, double fallback, double low, double high)
{
    if (!extension || !extension->Has(key) || !extension->Get(key).IsNumber())
        return fallback;
    double value = extension->Get(key).GetNumberAsDouble();
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// A color of an extension's object (three numbers, each clamped into 0 to 1), or fallback.
std::array<double, 3> ExtensionColor(const tinygltf::Value* extension, const char* key, std::array<double, 3> fallback)
{
    // An array of any length other than three returns the whole fallback. Inside a three-element
    // array, a non-number element keeps that component of the fallback, so [0.5, "x", 2] gives
    // {0.5, fallback[1], 1}.
    if (!extension || !extension->Has(key) || !extension->Get(key).IsArray() || extension->Get(key).ArrayLen() != 3)
        return fallback;
    std::array<double, 3> color = fallback;
    for (int i = 0; i < 3; ++i)
        if (extension->Get(key).Get(i).IsNumber())
            color[static_cast<size_t>(i)] = Clamp01(extension->Get(key).Get(i).GetNumberAsDouble());
    return color;
}

// Names a map of an extension's object that is not carried over.
void MapLeftOut(const tinygltf::Value* extension, const char* key, const char* words, std::vector<std::string>& leftOut)
{
    // Only the key's presence is checked, so even a malformed map reference is noted as left out.
    if (extension && extension->Has(key))
        leftOut.push_back(words);
}

// What light that crosses a glass of material m keeps: its volume's attenuation color when
// it absorbs, white otherwise; and how much of it crosses (the transmission factor).
double GlassShare(const tinygltf::Material& m, std::array<double, 3>* tint)
{
    // The tint stays white unless both the thickness and the attenuation distance are positive; a
    // volume without depth or distance absorbs nothing.
    const tinygltf::Value* volume = Extension(m, "KHR_materials_volume");
    *tint = {1, 1, 1};
    if (ExtensionNumber(volume, "thicknessFactor", 0, 0, 1e12) > 0 &&
        ExtensionNumber(volume, "attenuationDistance", 0, 0, 1e12) > 0)
        *tint = ExtensionColor(volume, "attenuationColor", {1, 1, 1});
    return ExtensionNumber(Extension(m, "KHR_materials_transmission"), "transmissionFactor", 0, 0, 1);
}

// The glass of material m (transmission, index of refraction, volume) as render block lines.
std::string GlassLines(const tinygltf::Material& m, std::vector<std::string>& leftOut)
{
    const tinygltf::Value* transmission = Extension(m, "KHR_materials_transmission");
    const tinygltf::Value* ior = Extension(m, "KHR_materials_ior");
    const tinygltf::Value* volume = Extension(m, "KHR_materials_volume");
    // These notes are pushed before any factor is checked, so they appear even when no glass lines
    // are written.
    MapLeftOut(transmission, "transmissionTexture", "the transmission map (its factor is kept)", leftOut);
    MapLeftOut(volume, "thicknessTexture", "the thickness map (the surface's own depth is traced)", leftOut);
    std::ostringstream out;
    double share = ExtensionNumber(transmission, "transmissionFactor", 0, 0, 1);
    if (share > 0)
        out << "  transmission: " << Number(share) << "\n";
    if (ior) {
        // The renderer takes 1 to 10; 0 (and anything below 1) stands for the usual 1.5.
        double index = ExtensionNumber(ior, "ior", 1.5, 0, 10);
        // A missing or non-number ior takes the 1.5 fallback, and 20 is clamped to 10.
        out << "  ior: " << Number(index >= 1 ? index : 1.5) << "\n";
    }
    double thickness = ExtensionNumber(volume, "thicknessFactor", 0, 0, 1e12);
    // Thickness is written only for a material that transmits. Attenuation is written only with a
    // positive distance and a color below white in some channel, because white attenuation changes
    // nothing.
    if (share > 0 && thickness > 0) {
        out << "  thickness: " << Number(thickness) << "\n";
        double distance = ExtensionNumber(volume, "attenuationDistance", 0, 0, 1e12);
        std::array<double, 3> color = ExtensionColor(volume, "attenuationColor", {1, 1, 1});
        if (distance > 0 && (color[0] < 1 || color[1] < 1 || color[2] < 1))
            out << "  attenuation-color: " << Number(color[0]) << " " << Number(color[1]) << " " << Number(color[2])
                << "\n  attenuation-distance: " << Number(distance) << "\n";
    }
    return out.str();
}

// The words for a linear color, for people skimming the palette.
std::string LinearWords(const std::array<double, 3>& linear, bool metal = false)
{
    // Each channel is clamped and converted to display values first, so ColorWords' thresholds
    // apply to what is seen on screen.
    std::array<double, 3> display;
    for (size_t i = 0; i < 3; ++i)
        display[i] = corvane::LinearToDisplay(Clamp01(linear[i]));
    return ColorWords(display, metal);
}

std::array<double, 3> Times(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
}

// The short color text: what a person sees of the material in a preview. A bright emitter
// by its glow, a glass by the tint of what is seen through it, and otherwise the base color
// factor times its map's colors (a map of two clearly different sides as both).
std::string RoughColor(const tinygltf::Material& m, const std::vector<MapUse>& maps, const std::array<double, 3>& base,
                       double metallic, const std::array<double, 3>& emission)
{
    // If several maps share an argument, the last one wins.
    const MapUse* baseMap = nullptr;
    const MapUse* emissionMap = nullptr;
    for (const MapUse& map : maps) {
        if (std::string(map.argument) == "base-map")
            baseMap = &map;
        else if (std::string(map.argument) == "emission-map")
            emissionMap = &map;
    }
    // An emission map scales the glow by its image's mean color.
    std::array<double, 3> glow = emissionMap ? Times(emission, emissionMap->colors.mean) : emission;
    double peak = std::max({glow[0], glow[1], glow[2]});
    // Dividing by the peak names the glow's hue at full brightness, so a glow of (2, 1, 0) is
    // named from (1, 0.5, 0).
    if (peak >= 0.25) // as bright as the lit surface of a mid grey or more
        return "glowing " + LinearWords({glow[0] / peak, glow[1] / peak, glow[2] / peak});
    std::array<double, 3> tint;
    double share = GlassShare(m, &tint);
    // A material reads as glass only when at least half the light crosses it and it is not mostly
    // metal; metals fall through to the surface color.
    if (share >= 0.5 && metallic < 0.5) {
        std::array<double, 3> through = Times(tint, baseMap ? Times(base, baseMap->colors.mean) : base);
        double high = std::max({through[0], through[1], through[2]}), low = std::min({through[0], through[1], through[2]});
        // "clear" needs the brightest linear channel above 0.8 and a spread under 0.05; otherwise
        // the glass is named by its tint.
        return (high > 0.8 && high - low < 0.05 ? std::string("clear") : LinearWords(through)) + " glass";
    }
    bool metal = metallic >= 0.5;
    if (!baseMap)
        return LinearWords(base, metal);
    // The image's dark and bright colors, times the factor, name a two-sided map. Both names are
    // used only when they differ and their Rec. 709 luma gap exceeds 0.15 (dark luma 0.1 and
    // bright luma 0.5 give a gap of 0.4). Otherwise the mean color names it.
    std::array<double, 3> dark = Times(base, baseMap->colors.dark), bright = Times(base, baseMap->colors.bright);
    std::string darkWords = LinearWords(dark), brightWords = LinearWords(bright);
    auto luma = [](const std::array<double, 3>& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };
    if (darkWords != brightWords && luma(bright) - luma(dark) > 0.15)
        return darkWords + " and " + brightWords + (metal ? " metal" : "");
    return LinearWords(Times(base, baseMap->colors.mean), metal);
}

// The dielectric's specular reflection of material m as render block lines.
std::string SpecularLines(const tinygltf::Material& m, std::vector<std::string>& leftOut)
{
    // The map notes are pushed before the null check because MapLeftOut handles a null extension
    // itself.
    const tinygltf::Value* specular = Extension(m, "KHR_materials_specular");
    MapLeftOut(specular, "specularTexture", "the specular map (its factor is kept)", leftOut);
    MapLeftOut(specular, "specularColorTexture", "the specular color map (its factor is kept)", leftOut);
    if (!specular)
        return {};
    std::array<double, 3> color{1, 1, 1};
    // A specularColorFactor that is not a three-element array leaves the color white.
    if (specular->Has("specularColorFactor") && specular->Get("specularColorFactor").IsArray() &&
        specular->Get("specularColorFactor").ArrayLen() == 3)
        for (int i = 0; i < 3; ++i) {
            const tinygltf::Value& c = specular->Get("specularColorFactor").Get(i);
            if (c.IsNumber() && std::isfinite(c.GetNumberAsDouble())) // above 1 it still tints, up to 100
                color[static_cast<size_t>(i)] = std::clamp(c.GetNumberAsDouble(), 0.0, 100.0);
        }
    // A missing specularFactor is written as 1, so any specular extension always yields both
    // lines.
    return "  specular: " + Number(ExtensionNumber(specular, "specularFactor", 1, 0, 1)) + "\n  specular-color: " +
           Number(color[0]) + " " + Number(color[1]) + " " + Number(color[2]) + "\n";
}

// The sheen of material m as render block lines: none when its color is black (its maps are
// among the maps).
std::string SheenLines(const tinygltf::Material& m)
{
    const tinygltf::Value* sheen = Extension(m, "KHR_materials_sheen");
    // Without the extension, the black fallback means nothing is written; NaN channels become 0
    // through Clamp01.
    std::array<double, 3> color = ExtensionColor(sheen, "sheenColorFactor", {0, 0, 0});
    if (!(color[0] > 0 || color[1] > 0 || color[2] > 0))
        return {};
    return "  sheen-color: " + Number(color[0]) + " " + Number(color[1]) + " " + Number(color[2]) +
           "\n  sheen-roughness: " + Number(ExtensionNumber(sheen, "sheenRoughnessFactor", 0, 0, 1)) + "\n";
}

// The clear coat of material m as render block lines (its normal map is among the maps; its
// scale is written here).
std::string CoatLines(const tinygltf::Material& m, const std::vector<MapUse>& maps, std::vector<std::string>& leftOut)
{
    const tinygltf::Value* coat = Extension(m, "KHR_materials_clearcoat");
    MapLeftOut(coat, "clearcoatTexture", "the clear coat map (its factor is kept)", leftOut);
    MapLeftOut(coat, "clearcoatRoughnessTexture", "the clear coat roughness map (its factor is kept)", leftOut);
    // A zero or missing factor writes nothing, although the map notes above have already been
    // pushed.
    double factor = ExtensionNumber(coat, "clearcoatFactor", 0, 0, 1);
    if (!(factor > 0))
        return {};
    std::string lines = "  clearcoat: " + Number(factor) + "\n  clearcoat-roughness: " +
                        Number(ExtensionNumber(coat, "clearcoatRoughnessFactor", 0, 0, 1)) + "\n";
    // The normal scale is written only when the clear coat normal map is actually among the maps
    // and differs from 1, the default ExtensionTextureOf returns.
    bool normalMap = std::any_of(maps.begin(), maps.end(),
                                 [](const MapUse& map) { return std::string(map.argument) == "clearcoat-normal-map"; });
    double scale = ExtensionTextureOf(m, "KHR_materials_clearcoat", "clearcoatNormalTexture").scale;
    if (normalMap && scale != 1)
        lines += "  clearcoat-normal-scale: " + Number(scale) + "\n";
    return lines;
}

} // namespace

// An out-of-range texture index returns -1 silently. A texture without a readable image returns -1
// with a note. A non-zero texCoord is noted, but the image is still returned and used.
int ImageOf(const tinygltf::Model& model, int textureIndex, int texCoord, const char* what,
            std::vector<std::string>& leftOut)
{
    if (textureIndex < 0 || static_cast<size_t>(textureIndex) >= model.textures.size())
        return -1;
    const tinygltf::Texture& texture = model.textures[static_cast<size_t>(textureIndex)];
    int image = texture.source;
    if (image < 0 || static_cast<size_t>(image) >= model.images.size()) {
        leftOut.push_back(std::string(what) + " (its texture has no image that can be read)");
        return -1;
    }
    if (texCoord != 0)
        leftOut.push_back(std::string(what) + " uses texture coordinates " + std::to_string(texCoord) +
                          "; the first set is used");
    // A missing or out-of-range sampler skips the check, as does a wrap of -1 (unset). Any wrap
    // other than repeat on either axis adds one note.
    if (texture.sampler >= 0 && static_cast<size_t>(texture.sampler) < model.samplers.size()) {
        const tinygltf::Sampler& s = model.samplers[static_cast<size_t>(texture.sampler)];
        if ((s.wrapS != -1 && s.wrapS != TINYGLTF_TEXTURE_WRAP_REPEAT) ||
            (s.wrapT != -1 && s.wrapT != TINYGLTF_TEXTURE_WRAP_REPEAT))
            leftOut.push_back(std::string(what) + "'s clamped or mirrored wrapping (maps repeat)");
    }
    return image;
}

// The argument strings must match those MapWords and CoatLines compare against, such as
// "clearcoat-normal-map".
const ExtensionMapUse kExtensionMaps[3] = {
    {"KHR_materials_sheen", "sheenColorTexture", "sheen-color-map", "sheen-color", "the sheen color map"},
    {"KHR_materials_sheen", "sheenRoughnessTexture", "sheen-roughness-map", "sheen-roughness", "the sheen roughness map"},
    {"KHR_materials_clearcoat", "clearcoatNormalTexture", "clearcoat-normal-map", "clearcoat-normal",
     "the clear coat normal map"},
};

// When the extension or key is missing or not an object, the defaults come back: index -1,
// texCoord 0, scale 1.
ExtensionTexture ExtensionTextureOf(const tinygltf::Material& m, const char* extension, const char* key)
{
    ExtensionTexture texture;
    const tinygltf::Value* object = Extension(m, extension);
    if (!object || !object->Has(key) || !object->Get(key).IsObject())
        return texture;
    const tinygltf::Value& info = object->Get(key);
    // A whole number within int's range, or fallback.
    auto whole = [&](const char* name, int fallback) {
        if (!info.Has(name) || !info.Get(name).IsNumber())
            return fallback;
        double value = info.Get(name).GetNumberAsDouble();
        // Only non-negative whole numbers up to INT_MAX are accepted, so an index of 2.0 gives 2
        // while 2.5 or -1 give the fallback.
        return value >= 0 && value <= 2147483647.0 && value == std::floor(value) ? static_cast<int>(value) : fallback;
    };
    texture.index = whole("index", -1);
    texture.texCoord = whole("texCoord", 0);
    if (info.Has("scale") && info.Get("scale").IsNumber() && std::isfinite(info.Get("scale").GetNumberAsDouble()))
        texture.scale = std::clamp(info.Get("scale").GetNumberAsDouble(), -1e6, 1e6);
    if (info.Has("extensions") && info.Get("extensions").IsObject()) {
        const tinygltf::Value& extensions = info.Get("extensions");
        // The reference's extensions are copied whole so that TransformOf can later read
        // KHR_texture_transform from them.
        for (const std::string& name : extensions.Keys())
            texture.extensions[name] = extensions.Get(name);
    }
    return texture;
}

// present becomes true as soon as the extension is an object, even if every field keeps its
// identity value.
UvTransform TransformOf(const tinygltf::ExtensionMap& extensions)
{
    UvTransform t;
    auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end() || !it->second.IsObject())
        return t;
    const tinygltf::Value& v = it->second;
    t.present = true;
    // Numbers the renderer can take: not finite ones as the identity's, the rest within a
    // million either way.
    auto number = [](const tinygltf::Value& value, double& out) {
        if (value.IsNumber() && std::isfinite(value.GetNumberAsDouble()))
            out = std::clamp(value.GetNumberAsDouble(), -1e6, 1e6);
    };
    // Only arrays of exactly two elements are read, and each element separately, so an offset of
    // [0.5, "a"] gives {0.5, 0}.
    auto pair = [&](const char* key, double out[2]) {
        if (v.Has(key) && v.Get(key).IsArray() && v.Get(key).ArrayLen() == 2)
            for (int i = 0; i < 2; ++i)
                number(v.Get(key).Get(i), out[i]);
    };
    pair("offset", t.offset);
    pair("scale", t.scale);
    if (v.Has("rotation"))
        number(v.Get("rotation"), t.rotation);
    return t;
}

// The comparison is exact and ignores present, so an absent transform equals an explicit identity
// one.
bool SameTransform(const UvTransform& a, const UvTransform& b)
{
    return a.offset[0] == b.offset[0] && a.offset[1] == b.offset[1] && a.rotation == b.rotation &&
           a.scale[0] == b.scale[0] && a.scale[1] == b.scale[1];
}

// An exact, case-sensitive match against these seven names.
bool CarriedOver(const std::string& extension)
{
    static const char* const kCarried[] = {"KHR_materials_emissive_strength", "KHR_materials_transmission",
                                           "KHR_materials_ior", "KHR_materials_volume", "KHR_materials_clearcoat",
                                           "KHR_materials_specular", "KHR_materials_sheen"};
    return std::find(std::begin(kCarried), std::end(kCarried), extension) != std::end(kCarried);
}

// Tabs, newlines, other control bytes and DEL become spaces; bytes of 0x80 and above are left
// alone, so UTF-8 text survives. Only spaces are trimmed at the ends: "\tMASK\n" gives "MASK", and
// an all-blank text gives an empty string.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

namespace {

// How a material's rough map names the map of a renderer's argument, for people.
std::string MapWords(const std::string& argument)
{
    // An argument not in this table is returned as it stands.
    static const std::pair<const char*, const char*> kWords[] = {
        {"base-map", "base"},
        {"metal-rough-map", "metal rough"},
        {"normal-map", "normal"},
        {"emission-map", "emission"},
        {"sheen-color-map", "sheen color"},
        {"sheen-roughness-map", "sheen roughness"},
        {"clearcoat-normal-map", "clear coat normal"},
    };
    for (const auto& [known, words] : kWords)
        if (argument == known)
            return words;
    return argument;
}

} // namespace

// The base color's linear factors go into the Color parameter converted to display values. A
// non-finite metallic or roughness factor takes glTF's default of 1.
std::string MaterialText(const tinygltf::Material& m, const std::string& name, const std::string& stem,
                         const std::vector<MapUse>& maps, const UvTransform& uv, std::vector<std::string>& leftOut)
{
    const auto& pbr = m.pbrMetallicRoughness;
    std::array<double, 3> linear, display;
    for (size_t i = 0; i < 3; ++i) {
        linear[i] = Clamp01(Factor(pbr.baseColorFactor, i, 1.0));
        display[i] = corvane::LinearToDisplay(linear[i]);
    }
    // Opacity comes from the fourth base color component and is written only below 1.
    double opacity = Clamp01(Factor(pbr.baseColorFactor, 3, 1.0));
    double metallic = Clamp01(std::isfinite(pbr.metallicFactor) ? pbr.metallicFactor : 1.0);
    double roughness = Clamp01(std::isfinite(pbr.roughnessFactor) ? pbr.roughnessFactor : 1.0);

    std::array<double, 3> emission{};
    for (size_t i = 0; i < 3; ++i)
        emission[i] = std::clamp(Factor(m.emissiveFactor, i, 0.0), 0.0, 1e6);
    // A non-finite or negative strength leaves the emission unchanged, and the multiplier is
    // capped at a million. Emissive (1, 0.5, 0) with strength 4 becomes (4, 2, 0).
    auto strength = m.extensions.find("KHR_materials_emissive_strength");
    if (strength != m.extensions.end() && strength->second.Has("emissiveStrength") &&
        strength->second.Get("emissiveStrength").IsNumber()) {
        double s = strength->second.Get("emissiveStrength").GetNumberAsDouble();
        for (double& e : emission)
            e *= std::isfinite(s) && s >= 0 ? std::min(s, 1e6) : 1.0;
    }

    std::string words;
    // Maps base-map and normal-map give "base, normal maps" on the rough-map line.
    for (const MapUse& map : maps)
        words += (words.empty() ? "" : ", ") + MapWords(map.argument);
    std::ostringstream out;
    out << "# Imported from glTF.\n"
        << "corvane-material 1\n"
        << "name: " << name << "\n"
        << "preview: " CVN_LIBRARY_PREVIEW_FOLDER "/" << stem << ".png\n"
        << "rough-color: " << RoughColor(m, maps, linear, metallic, emission) << "\n"
        << "rough-map: " << (words.empty() ? "none" : words + " maps") << "\n\n"
        << "parameter Color\n"
        << "  type: @vc3\n"
        << "  value: " << Number(display[0]) << " " << Number(display[1]) << " " << Number(display[2]) << "\n"
        << "  range: 0 1\n"
        << "  description: Base color (red, green, blue as shown on screen, 0 to 1)\n\n"
        << "parameter Metallic\n"
        << "  type: @flt\n"
        << "  value: " << Number(metallic) << "\n"
        << "  range: 0 1\n"
        << "  description: 0 for a dielectric, 1 for a metal\n\n"
        << "parameter Roughness\n"
        << "  type: @flt\n"
        << "  value: " << Number(roughness) << "\n"
        << "  range: 0 1\n"
        << "  description: 0 for a mirror, 1 for a fully rough surface\n\n"
        << "render metallic-roughness\n"
        << "  color: =Color\n"
        << "  metallic: =Metallic\n"
        << "  roughness: =Roughness\n";
    if (opacity < 1)
        out << "  opacity: " << Number(opacity) << "\n";
    // Each map is written in the order of maps, as its argument followed by its library path.
    for (const MapUse& map : maps)
        out << "  " << map.argument << ": " << map.path << "\n";
    bool normalMap = std::any_of(maps.begin(), maps.end(), [](const MapUse& map) { return std::string(map.argument) == "normal-map"; });
    // normal-scale is written only when a normal map is present and its scale is finite and not
    // the default 1.
    if (normalMap && m.normalTexture.scale != 1 && std::isfinite(m.normalTexture.scale))
        out << "  normal-scale: " << Number(m.normalTexture.scale) << "\n";
    if (emission[0] > 0 || emission[1] > 0 || emission[2] > 0)
        out << "  emission: " << Number(emission[0]) << " " << Number(emission[1]) << " " << Number(emission[2]) << "\n";
    // MASK writes its cutoff clamped into 0 to 1. An unknown mode is passed through OneLine before
    // being quoted in the note, so the note stays on one line.
    if (m.alphaMode == "MASK")
        out << "  alpha-mode: mask\n  alpha-cutoff: " << Number(Clamp01(m.alphaCutoff)) << "\n";
    else if (m.alphaMode == "BLEND")
        out << "  alpha-mode: blend\n";
    else if (!m.alphaMode.empty() && m.alphaMode != "OPAQUE")
        leftOut.push_back("the alpha mode \"" + OneLine(m.alphaMode) + "\" (taken as opaque)");
    // The blocks are appended in a fixed order: glass, specular, sheen, coat. Each may be empty.
    out << GlassLines(m, leftOut) << SpecularLines(m, leftOut) << SheenLines(m) << CoatLines(m, maps, leftOut);
    if (m.doubleSided)
        out << "  double-sided: 1\n";
    // Offset and scale get a third component of 0 and 1 respectively; rotation is written only
    // when non-zero.
    auto transform = [&](const std::string& prefix, const UvTransform& t) {
        out << "  " << prefix << "offset: " << Number(t.offset[0]) << " " << Number(t.offset[1]) << " 0\n";
        if (t.rotation != 0)
            out << "  " << prefix << "rotation: " << Number(t.rotation) << "\n";
        out << "  " << prefix << "scale: " << Number(t.scale[0]) << " " << Number(t.scale[1]) << " 1\n";
    };
    // The shared transform is written with the prefix "map-", and each map's own transform with
    // its argument as the prefix, such as "base-map-offset".
    if (uv.present)
        transform("map-", uv);
    for (const MapUse& map : maps)
        if (map.own.present)
            transform(std::string(map.argument) + "-", map.own);
    return out.str();
}

} // namespace corvane_import
