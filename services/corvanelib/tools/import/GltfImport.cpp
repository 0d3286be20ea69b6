/*
 * Plans how a glTF file's materials become library materials, filling a Collected with planned
 * materials and images. CollectGltf loads the source, refuses a file with no material, and runs a
 * Collector over each material in order. For each one the Collector gives a name and a source
 * description that tells repeated names apart, records a range refusal, or else lists its maps,
 * the transform they share and any map's own differing one, and plans each glTF image once, shared
 * across materials through planned_. The material text is deferred into a closure that the caller
 * runs later with a stem and the chosen maps.
 */
#include "GltfImport.h"

#include "GltfSource.h"
#include "MaterialRanges.h"
#include "SourceFiles.h"

#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

// A map of a material: the image it reaches, the renderer's argument it becomes and the
// words that name it.
struct TextureUse {
    // Stays -1 when the map is absent or its image is not taken.
    int image = -1;
    const char* argument;
    const char* words;
};

// Holds references to the source path, model and image bytes, which must outlive it.
class Collector {
public:
    Collector(const fs::path& source, const Source& loaded, Collected& out)
        : source_(source), model_(loaded.model), imageBytes_(loaded.imageBytes), out_(out)
    {
    }

    // Stops at the first material whose image cannot be taken; materials already collected stay in
    // out.
    bool CollectAll(std::string& why)
    {
        for (size_t i = 0; i < model_.materials.size(); ++i)
            if (!CollectMaterial(i, why))
                return false;
        return true;
    }

private:
    bool CollectMaterial(size_t i, std::string& why)
    {
        const tinygltf::Material& m = model_.materials[i];
        PlannedMaterial plan;
        plan.name = OneLine(m.name);
        // A name that comes again in the source is told apart by its index.
        bool again = !plan.name.empty() && !names_.insert(plan.name).second;
        plan.source = Quote(source_.filename()) + ", material " +
                      (plan.name.empty() || again ? std::to_string(i) : "") + (plan.name.empty() ? "" : (again ? " " : "") + ("\"" + plan.name + "\""));
        if (plan.name.empty())
            plan.name = OneLine(source_.stem().string()) + " " + std::to_string(i);
        // A refused material still goes into out, with no maps or text, and collection goes on.
        plan.refusal = RangeFault(m);
        if (!plan.refusal.empty()) {
            out_.materials.push_back(std::move(plan));
            return true;
        }
        // The order of uses must match the order of transforms in Transforms (four core maps, then
        // kExtensionMaps), because both are indexed by k.
        std::vector<TextureUse> uses = Uses(m, plan.leftOut);
        std::vector<UvTransform> own;
        UvTransform uv = Transforms(m, uses, own);
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k].image < 0)
                continue;
            size_t image = 0;
            // One image that cannot be taken fails the whole collection.
            if (!ImageOfUse(uses[k], image, why))
                return false;
            plan.maps.push_back({uses[k].argument, uses[k].words, image, own[k]});
        }
        std::string name = plan.name;
        // The material, name and shared transform are captured by value and this is not captured,
        // so the closure can run after the Collector is gone.
        plan.text = [m, name, uv](const std::string& stem, const std::vector<MapUse>& maps,
                                  std::vector<std::string>& leftOut) {
            return MaterialText(m, name, stem, maps, uv, leftOut);
        };
        out_.materials.push_back(std::move(plan));
        return true;
    }

    // The maps of material m, in the order of the renderer's arguments; what of it is not
    // carried over goes to leftOut.
    std::vector<TextureUse> Uses(const tinygltf::Material& m, std::vector<std::string>& leftOut) const
    {
        const auto& pbr = m.pbrMetallicRoughness;
        std::vector<TextureUse> uses = {
            {ImageOf(model_, pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, "the base color map", leftOut),
             "base-map", "base"},
            {ImageOf(model_, pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord,
                     "the metal and roughness map", leftOut),
             "metal-rough-map", "metal-rough"},
            {ImageOf(model_, m.normalTexture.index, m.normalTexture.texCoord, "the normal map", leftOut), "normal-map",
             "normal"},
            {ImageOf(model_, m.emissiveTexture.index, m.emissiveTexture.texCoord, "the emission map", leftOut),
             "emission-map", "emission"},
        };
        for (const ExtensionMapUse& map : kExtensionMaps) {
            ExtensionTexture texture = ExtensionTextureOf(m, map.extension, map.key);
            uses.push_back({ImageOf(model_, texture.index, texture.texCoord, map.what, leftOut), map.argument, map.words});
        }
        // The occlusion map is always left out.
        if (m.occlusionTexture.index >= 0)
            leftOut.push_back("the occlusion map (the renderer computes its own shadowing)");
        for (const auto& [extension, value] : m.extensions)
            if (!CarriedOver(extension))
                leftOut.push_back("the extension " + OneLine(extension));
        if (!m.extras.Keys().empty())
            leftOut.push_back("the extras");
        return uses;
    }

    // The texture transform the maps share, the base color map's, else the first map's;
    // own gets each map's own where it differs from that one (not present otherwise).
    static UvTransform Transforms(const tinygltf::Material& m, const std::vector<TextureUse>& uses,
                                  std::vector<UvTransform>& own)
    {
        const auto& pbr = m.pbrMetallicRoughness;
        // This order must match the order of uses in Uses.
        std::vector<const tinygltf::ExtensionMap*> transforms = {&pbr.baseColorTexture.extensions,
                                                                  &pbr.metallicRoughnessTexture.extensions,
                                                                  &m.normalTexture.extensions, &m.emissiveTexture.extensions};
        // A local array whose extension maps are pointed to only within this call.
        ExtensionTexture extensionMaps[std::size(kExtensionMaps)];
        for (size_t k = 0; k < std::size(kExtensionMaps); ++k) {
            extensionMaps[k] = ExtensionTextureOf(m, kExtensionMaps[k].extension, kExtensionMaps[k].key);
            transforms.push_back(&extensionMaps[k].extensions);
        }
        UvTransform uv;
        bool first = true;
        own.assign(uses.size(), UvTransform{});
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k].image < 0)
                continue;
            UvTransform t = TransformOf(*transforms[k]);
            // The first mapped use sets the shared transform, and later ones that differ get their
            // own. For example, with no base map, a normal map of scale 2 and an emission map at
            // identity, the shared transform is scale 2 and the emission map gets an identity
            // transform marked present.
            if (first)
                uv = t, first = false;
            else if (!SameTransform(t, uv))
                own[k] = t, own[k].present = true;
        }
        return uv;
    }

    // The planned image of a map's glTF image, checked (and decoded) the first time the
    // image is used; false and the words that follow the source's name when it cannot be
    // taken.
    bool ImageOfUse(const TextureUse& use, size_t& planned, std::string& why)
    {
        // Each glTF image is planned once; later uses reuse its planned index.
        if (auto found = planned_.find(use.image); found != planned_.end()) {
            planned = found->second;
            return true;
        }
        const tinygltf::Image& image = model_.images[static_cast<size_t>(use.image)];
        auto bytes = imageBytes_.find(use.image);
        if (bytes == imageBytes_.end()) {
            // An empty or data: uri adds no file name to the message.
            why = "has an image (" + std::to_string(use.image) + ") that could not be read" +
                  (image.uri.empty() || image.uri.rfind("data:", 0) == 0 ? std::string()
                                                                        : " (\"" + OneLine(image.uri) + "\" is not beside it)");
            return false;
        }
        PlannedImage texture;
        texture.bytes = bytes->second;
        if (!CheckImage(texture.bytes, use.image, texture.extension, why, &texture.colors))
            return false;
        // The planned index is the image's position in out_.images.
        planned = out_.images.size();
        out_.images.push_back(std::move(texture));
        planned_.emplace(use.image, planned);
        return true;
    }

    const fs::path& source_;
    const tinygltf::Model& model_;
    const std::map<int, std::string>& imageBytes_;
    Collected& out_;
    std::map<int, size_t> planned_; // glTF image -> planned image
    std::set<std::string> names_;
};

} // namespace

bool CollectGltf(const fs::path& source, Collected& out, std::string& error)
{
    auto fail = [&](const std::string& what) {
        error = Quote(source) + " " + what;
        return false;
    };
    Source loaded;
    std::string why;
    if (!LoadSource(source, loaded, why))
        return why.rfind('"', 0) == 0 ? (error = why, false) : fail(why);
    if (loaded.model.materials.empty())
        return fail("holds no material");
    Collector collector(source, loaded, out);
    if (!collector.CollectAll(why))
        return fail(why);
    return true;
}

} // namespace corvane_import
