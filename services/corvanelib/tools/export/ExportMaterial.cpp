/*
 * Turns one library material's renderer arguments into a tinygltf material. Arguments indexes the
 * argument list by name and reads numbers, vectors and strings, falling back when a value is
 * absent, of another type or not finite. Builder turns map arguments into texture indices through
 * the TextureOf callback and records each extension once in the ExportedMaterial it shares with
 * the caller. ToGltf hands "metallic-roughness" to MetallicRoughness, which carries factors, maps,
 * alpha settings and the Khronos extensions; other kinds get an approximation and a note.
 * Arguments and Builder hold references, so they live only within one ToGltf call.
 */
#include "ExportMaterial.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace corvane_export {

namespace {

using corvane::RendererArgument;
using tinygltf::Value;

// Keeps pointers into the argument list, which must outlive it; when a name appears twice, the
// later argument wins.
class Arguments {
public:
    explicit Arguments(const std::vector<RendererArgument>& list) {
        for (const RendererArgument& a : list) byName_[a.name] = &a;
    }
    const RendererArgument* Find(const std::string& name) const {
        const auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second;
    }
    double Number(const std::string& name, double fallback) const {
        const RendererArgument* a = Find(name);
        if (!a) return fallback;
        // Integer arguments use their integer field, and any other type reads numbers[0], so a
        // vector yields its first component.
        const double v = a->type == RendererArgument::Type::Integer ? a->integer : a->numbers[0];
        // NaN or infinity gives the fallback, just as an absent name does.
        return std::isfinite(v) ? v : fallback;
    }
    bool Vector(const std::string& name, double out[3]) const {
        const RendererArgument* a = Find(name);
        if (!a || a->type != RendererArgument::Type::Vector3) return false;
        // Only Vector3 arguments are taken, and non-finite components become 0; when this returns
        // false, out is left untouched, so callers preset their defaults.
        for (int i = 0; i < 3; ++i) out[i] = std::isfinite(a->numbers[i]) ? a->numbers[i] : 0;
        return true;
    }
    std::string Text(const std::string& name) const {
        const RendererArgument* a = Find(name);
        return a && a->type == RendererArgument::Type::String ? a->text : std::string();
    }

private:
    std::map<std::string, const RendererArgument*> byName_;
};

// Keeps factors within glTF's bounds, e.g. 1.3 becomes 1 and -0.2 becomes 0.
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Builds a JSON array of numbers for an extension field.
Value Numbers(std::initializer_list<double> values) {
    Value::Array array;
    for (double v : values) array.emplace_back(v);
    return Value(array);
}

class Builder {
public:
    Builder(const Arguments& args, const TextureOf& texture, ExportedMaterial& out)
        : args_(args), texture_(texture), out_(out) {}

    // Replaces any extension of the same name on the material and lists the name only once, so the
    // model's extensionsUsed receives no duplicates.
    void Extension(const std::string& name, Value::Object fields) {
        out_.material.extensions[name] = Value(std::move(fields));
        if (std::find(out_.extensions.begin(), out_.extensions.end(), name) == out_.extensions.end())
            out_.extensions.push_back(name);
    }

    // The texture of a map argument, -1 for none; its texture transform (its own, else the
    // shared one) goes to extensions.
    int Map(const std::string& argument, tinygltf::ExtensionMap& extensions) {
        const std::string path = args_.Text(argument);
        if (path.empty()) return -1;
        // The callback may add an image and a texture to the model the first time it is asked; a
        // negative result drops the map as if it were absent.
        const int index = texture_(path);
        if (index < 0) return -1;
        // Setting mapped makes the primitive get TEXCOORD_0.
        out_.mapped = true;
        // A map with any part of a transform of its own takes none of the shared one: its
        // parts not given are at their identity values, as the renderer reads them.
        const std::string own = argument + "-";
        const bool owned = args_.Find(own + "offset") || args_.Find(own + "rotation") || args_.Find(own + "scale");
        const std::string prefix = owned ? own : std::string("map-");
        // Identity defaults stay in place when an argument is absent or not a vector; only the x
        // and y components are used.
        double offset[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
        args_.Vector(prefix + "offset", offset);
        args_.Vector(prefix + "scale", scale);
        const double rotation = args_.Number(prefix + "rotation", 0);
        // Only a non-identity transform is written. For example, offset 0, rotation 0 and scale
        // (2,2) give KHR_texture_transform with offset [0,0] and scale [2,2] and no rotation
        // field.
        if (offset[0] != 0 || offset[1] != 0 || rotation != 0 || scale[0] != 1 || scale[1] != 1) {
            Value::Object transform;
            transform["offset"] = Numbers({offset[0], offset[1]});
            if (rotation != 0) transform["rotation"] = Value(rotation);
            transform["scale"] = Numbers({scale[0], scale[1]});
            // The transform goes to the texture reference's own extensions map passed in, not to
            // the material's.
            extensions["KHR_texture_transform"] = Value(std::move(transform));
            if (std::find(out_.extensions.begin(), out_.extensions.end(), "KHR_texture_transform") ==
                out_.extensions.end())
                out_.extensions.push_back("KHR_texture_transform");
        }
        return index;
    }

    // A map argument as a texture reference inside a material extension: fields[key] gets its
    // index, the extra fields and its texture transform; false when it has no texture.
    bool TextureField(const std::string& argument, const char* key, Value::Object& fields, Value::Object extra = {}) {
        // The transform is collected in a local map and then nested as an "extensions" object,
        // because this reference is a plain JSON value rather than a tinygltf texture info.
        tinygltf::ExtensionMap extensions;
        const int index = Map(argument, extensions);
        if (index < 0) return false;
        // Set after the extra fields, so "index" overrides any index key in extra.
        extra["index"] = Value(index);
        if (!extensions.empty()) extra["extensions"] = Value(Value::Object(extensions.begin(), extensions.end()));
        fields[key] = Value(std::move(extra));
        return true;
    }

private:
    const Arguments& args_;
    const TextureOf& texture_;
    ExportedMaterial& out_;
};

// Absent arguments give white, opacity 1, metallic 1 and roughness 1, which are glTF's own
// defaults.
void MetallicRoughness(const Arguments& args, Builder& b, ExportedMaterial& out) {
    tinygltf::Material& m = out.material;
    auto& pbr = m.pbrMetallicRoughness;
    double color[3] = {1, 1, 1};
    args.Vector("color", color);
    pbr.baseColorFactor = {Clamp01(color[0]), Clamp01(color[1]), Clamp01(color[2]),
                           Clamp01(args.Number("opacity", 1))};
    pbr.metallicFactor = Clamp01(args.Number("metallic", 1));
    pbr.roughnessFactor = Clamp01(args.Number("roughness", 1));
    pbr.baseColorTexture.index = b.Map("base-map", pbr.baseColorTexture.extensions);
    pbr.metallicRoughnessTexture.index = b.Map("metal-rough-map", pbr.metallicRoughnessTexture.extensions);
    // The normal scale is not clamped; a normal map sets normalMapped so the primitive gets
    // tangents.
    m.normalTexture.index = b.Map("normal-map", m.normalTexture.extensions);
    if (m.normalTexture.index >= 0) {
        m.normalTexture.scale = args.Number("normal-scale", 1);
        out.normalMapped = true;
    }
    m.emissiveTexture.index = b.Map("emission-map", m.emissiveTexture.extensions);
    double emission[3] = {0, 0, 0};
    if (args.Vector("emission", emission)) {
        // The strongest component is at least 0. For emission (4,2,0) the strength is 4, the
        // factor (1,0.5,0) and emissiveStrength 4; for (0.5,0.2,0) the strength is 1 and no
        // extension is added.
        const double strongest = std::max({emission[0], emission[1], emission[2], 0.0});
        // Factors stay within 0 to 1; a brighter emission takes its strength from the extension.
        const double strength = strongest > 1 ? strongest : 1;
        m.emissiveFactor = {std::max(0.0, emission[0]) / strength, std::max(0.0, emission[1]) / strength,
                            std::max(0.0, emission[2]) / strength};
        if (strength > 1) b.Extension("KHR_materials_emissive_strength", {{"emissiveStrength", Value(strength)}});
    } else if (m.emissiveTexture.index >= 0) {
        m.emissiveFactor = {1, 1, 1};
    }
    const std::string alpha = args.Text("alpha-mode");
    // Any other alpha-mode text leaves the material opaque; the cutoff defaults to 0.5.
    if (alpha == "mask") {
        m.alphaMode = "MASK";
        m.alphaCutoff = Clamp01(args.Number("alpha-cutoff", 0.5));
    } else if (alpha == "blend") {
        m.alphaMode = "BLEND";
    }
    // Any nonzero number makes the material double-sided.
    m.doubleSided = args.Number("double-sided", 0) != 0;

    const double transmission = Clamp01(args.Number("transmission", 0));
    if (transmission > 0) b.Extension("KHR_materials_transmission", {{"transmissionFactor", Value(transmission)}});
    const double ior = args.Number("ior", 1.5);
    // 1.5 is glTF's default index of refraction, so only other values are written; values below 1
    // are left out.
    if (ior != 1.5 && ior >= 1) b.Extension("KHR_materials_ior", {{"ior", Value(ior)}});
    double attenuation[3] = {1, 1, 1};
    const bool tinted = args.Vector("attenuation-color", attenuation);
    const double distance = args.Number("attenuation-distance", 0);
    const double thickness = std::max(0.0, args.Number("thickness", 0));
    // Volume is written only with transmission. It also needs a thickness, or a color together
    // with a distance: a distance with no color and zero thickness writes nothing, while a
    // thickness with a distance but no color writes attenuationDistance alone.
    if (transmission > 0 && (thickness > 0 || (tinted && distance > 0))) {
        Value::Object volume{{"thicknessFactor", Value(thickness)}};
        if (tinted) volume["attenuationColor"] = Numbers({Clamp01(attenuation[0]), Clamp01(attenuation[1]), Clamp01(attenuation[2])});
        if (distance > 0) volume["attenuationDistance"] = Value(distance);
        b.Extension("KHR_materials_volume", std::move(volume));
    }
    const double coat = Clamp01(args.Number("clearcoat", 0));
    if (coat > 0) {
        Value::Object fields{{"clearcoatFactor", Value(coat)},
                             {"clearcoatRoughnessFactor", Value(Clamp01(args.Number("clearcoat-roughness", 0)))}};
        // The clear coat normal map passes its scale as an extra field and also needs tangents.
        if (b.TextureField("clearcoat-normal-map", "clearcoatNormalTexture", fields,
                           {{"scale", Value(args.Number("clearcoat-normal-scale", 1))}}))
            out.normalMapped = true;
        // Added after TextureField, so the fields already hold the texture reference.
        b.Extension("KHR_materials_clearcoat", std::move(fields));
    }
    double specularColor[3] = {1, 1, 1};
    const bool colored = args.Vector("specular-color", specularColor);
    const double specular = Clamp01(args.Number("specular", 1));
    // Written only when the values differ from glTF's default of factor 1 and white color; color
    // components are floored at 0 but not capped at 1.
    if (specular != 1 || (colored && (specularColor[0] != 1 || specularColor[1] != 1 || specularColor[2] != 1))) {
        Value::Object fields{{"specularFactor", Value(specular)}};
        if (colored) fields["specularColorFactor"] = Numbers({std::max(0.0, specularColor[0]), std::max(0.0, specularColor[1]),
                                                              std::max(0.0, specularColor[2])});
        b.Extension("KHR_materials_specular", std::move(fields));
    }
    double sheen[3] = {0, 0, 0};
    // Sheen needs some positive color component; sheen maps without such a color are dropped.
    if (args.Vector("sheen-color", sheen) && (sheen[0] > 0 || sheen[1] > 0 || sheen[2] > 0)) {
        Value::Object fields{{"sheenColorFactor", Numbers({Clamp01(sheen[0]), Clamp01(sheen[1]), Clamp01(sheen[2])})},
                             {"sheenRoughnessFactor", Value(Clamp01(args.Number("sheen-roughness", 0)))}};
        b.TextureField("sheen-color-map", "sheenColorTexture", fields);
        b.TextureField("sheen-roughness-map", "sheenRoughnessTexture", fields);
        b.Extension("KHR_materials_sheen", std::move(fields));
    }
}

} // namespace

// Kinds other than metallic-roughness start from grey 0.8 with alpha fixed at 1, and each adds a
// note on what differs.
ExportedMaterial ToGltf(const std::string& name, const std::string& kind,
                        const std::vector<RendererArgument>& arguments, const TextureOf& texture) {
    ExportedMaterial out;
    out.material.name = name;
    const Arguments args(arguments);
    Builder b(args, texture, out);
    auto& pbr = out.material.pbrMetallicRoughness;
    if (kind == "metallic-roughness") {
        MetallicRoughness(args, b, out);
        return out;
    }
    double color[3] = {0.8, 0.8, 0.8};
    args.Vector("color", color);
    pbr.baseColorFactor = {Clamp01(color[0]), Clamp01(color[1]), Clamp01(color[2]), 1};
    if (kind == "plastic") {
        pbr.metallicFactor = 0;
        // Roughness defaults to 0.1 here; only the diffuse map is carried over.
        pbr.roughnessFactor = Clamp01(args.Number("roughness", 0.1));
        pbr.baseColorTexture.index = b.Map("diffuse-map", pbr.baseColorTexture.extensions);
        out.notes.push_back("a \"plastic\" material, exported as a dielectric with its roughness; its "
                            "specular weight is not carried");
    } else if (kind == "matte") {
        pbr.metallicFactor = 0;
        pbr.roughnessFactor = 1;
        pbr.baseColorTexture.index = b.Map("diffuse-map", pbr.baseColorTexture.extensions);
        out.notes.push_back("a \"matte\" material, exported as a fully rough dielectric");
    } else if (kind == "metal") {
        // A metal takes no maps.
        pbr.metallicFactor = 1;
        pbr.roughnessFactor = Clamp01(args.Number("roughness", 0.1));
        out.notes.push_back("a \"metal\" material, exported as a metal of its color and roughness");
    } else {
        // Unknown kinds become a dielectric with roughness 0.5.
        pbr.metallicFactor = 0;
        pbr.roughnessFactor = 0.5;
        out.notes.push_back("a \"" + kind + "\" material, which glTF has no match for: exported by its color alone");
    }
    return out;
}

} // namespace corvane_export
