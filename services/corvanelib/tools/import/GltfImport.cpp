#include "GltfImport.h"

#include "GltfMaterialText.h"
#include "GltfSource.h"
#include "ImageCheck.h"

#include "CorvaneLib.h"
#include "SafeWrite.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

const std::string kTextureFolder = CVN_LIBRARY_TEXTURE_FOLDER;
const std::string kPreviewFolder = CVN_LIBRARY_PREVIEW_FOLDER;
const std::string kMaterialExtension = CVN_LIBRARY_MATERIAL_EXTENSION;
// The hidden working folders of imports, ".corvane-import-XXXXXX", and the lock they take.
const std::string kStagingLabel = "corvane-import";
const std::string kLockFile = ".corvane-import.lock";

bool Taken(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A stem not yet used in this import nor, unless replacing, by a file in the folder.
std::string UniqueStem(const std::string& wanted, const std::function<bool(const std::string&)>& used)
{
    if (!used(wanted))
        return wanted;
    for (int n = 2;; ++n) {
        std::string candidate = wanted + "-" + std::to_string(n);
        if (!used(candidate))
            return candidate;
    }
}

// An image of the source that goes into the library.
struct Texture {
    std::string bytes;
    std::string extension; // ".png" or ".jpg"
    std::string relative;  // textures/<stem><extension>, once named
    ImageColors colors;    // as a color map
};

// What becomes of one material of the source.
struct Plan {
    std::string name;
    std::string stem;
    std::string text; // the material file, written once its textures are named
    std::vector<std::string> leftOut;

    std::string File() const { return stem + kMaterialExtension; }
    std::string Preview() const { return kPreviewFolder + "/" + stem + ".png"; }
};

// A map of a material: the image it reaches, the renderer's argument it becomes and the
// words that name it.
struct TextureUse {
    int image = -1;
    const char* argument;
    const char* words;
};

// One import: the names of all its files first (those of the folder are kept unless
// replacing, those of the import unique), then the files, made in a staging folder inside
// the library and moved into place once all of them are complete.
class Import {
public:
    Import(const fs::path& source, const Options& options, const Source& loaded)
        : source_(source), options_(options), model_(loaded.model), imageBytes_(loaded.imageBytes)
    {
        sourceStem_ = SafeFileStem(source.stem().string());
        if (sourceStem_.empty())
            sourceStem_ = "material";
    }

    // Plans every material; on failure false and the words that follow the source's name.
    bool PlanAll(std::string& why)
    {
        for (size_t i = 0; i < model_.materials.size(); ++i) {
            Plan plan;
            if (!PlanMaterial(i, plan, why))
                return false;
            plans_.push_back(std::move(plan));
        }
        return true;
    }

    // Makes the files and moves them into the library; on failure false and a whole message.
    bool Write(std::string& error) const
    {
        shared::StagingFolder staging;
        if (!staging.Make(options_.folder.string(), kStagingLabel, {kTextureFolder, kPreviewFolder}, error))
            return false;
        for (const auto& [image, texture] : textures_)
            if (!staging.Write(texture.relative, texture.bytes, error))
                return false;
        for (size_t i = 0; i < plans_.size(); ++i) {
            const Plan& plan = plans_[i];
            ReportProgress(i, plan);
            if (!staging.Write(plan.File(), plan.text, error))
                return false;
            std::string why;
            if (options_.preview && !options_.preview(fs::path(staging.Path()) / plan.File(),
                                                      fs::path(staging.Path()) / plan.Preview(), why)) {
                error = Quote(source_) + " material \"" + plan.name + "\": its preview could not be made (" + why + ")";
                return false;
            }
        }
        return MoveIntoPlace(staging, error);
    }

    // Moves the import's files from the staging folder into the library, all or none: the
    // textures, then each material's preview before the material file that names it.
    bool MoveIntoPlace(const shared::StagingFolder& staging, std::string& error) const
    {
        std::vector<std::string> files;
        for (const auto& [image, texture] : textures_)
            files.push_back(texture.relative);
        for (const Plan& plan : plans_) {
            if (options_.preview)
                files.push_back(plan.Preview());
            files.push_back(plan.File());
        }
        return staging.MoveAllIntoPlace(files, options_.replace, error);
    }

private:
    bool PlanMaterial(size_t i, Plan& plan, std::string& why)
    {
        const tinygltf::Material& m = model_.materials[i];
        plan.name = OneLine(m.name);
        std::string wanted = SafeFileStem(plan.name);
        if (plan.name.empty() || wanted.empty()) {
            wanted = sourceStem_ + "-" + std::to_string(i);
            if (plan.name.empty())
                plan.name = OneLine(source_.stem().string()) + " " + std::to_string(i);
        }
        plan.stem = UniqueStem(wanted, [&](const std::string& s) {
            return stems_.count(s) || (!options_.replace && (Taken(options_.folder / (s + kMaterialExtension)) ||
                                                             Taken(options_.folder / kPreviewFolder / (s + ".png"))));
        });
        stems_.insert(plan.stem);

        std::vector<TextureUse> uses = Uses(m, plan.leftOut);
        std::vector<UvTransform> own;
        UvTransform uv = Transforms(m, uses, own);
        std::vector<MapUse> maps;
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k].image < 0)
                continue;
            const Texture* texture = TextureOf(uses[k], plan.stem, why);
            if (!texture)
                return false;
            maps.push_back({uses[k].argument, texture->relative, own[k], texture->colors});
        }
        plan.text = MaterialText(m, plan.name, plan.stem, maps, uv, plan.leftOut);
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
        const tinygltf::ExtensionMap* transforms[] = {&pbr.baseColorTexture.extensions,
                                                       &pbr.metallicRoughnessTexture.extensions,
                                                       &m.normalTexture.extensions, &m.emissiveTexture.extensions};
        UvTransform uv;
        bool first = true;
        own.assign(uses.size(), UvTransform{});
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k].image < 0)
                continue;
            UvTransform t = TransformOf(*transforms[k]);
            if (first)
                uv = t, first = false;
            else if (!SameTransform(t, uv))
                own[k] = t, own[k].present = true;
        }
        return uv;
    }

    // The texture of a map's image, checked and named the first time an image is used; null
    // and the words that follow the source's name when the image cannot be taken.
    const Texture* TextureOf(const TextureUse& use, const std::string& materialStem, std::string& why)
    {
        auto found = textures_.find(use.image);
        if (found != textures_.end())
            return &found->second;
        const tinygltf::Image& image = model_.images[static_cast<size_t>(use.image)];
        auto bytes = imageBytes_.find(use.image);
        if (bytes == imageBytes_.end()) {
            why = "has an image (" + std::to_string(use.image) + ") that could not be read" +
                  (image.uri.empty() || image.uri.rfind("data:", 0) == 0 ? std::string()
                                                                        : " (\"" + OneLine(image.uri) + "\" is not beside it)");
            return nullptr;
        }
        Texture texture;
        texture.bytes = bytes->second;
        if (!CheckImage(texture.bytes, use.image, texture.extension, why, &texture.colors))
            return nullptr;
        std::string wanted = SafeFileStem(image.name);
        if (wanted.empty() && !image.uri.empty() && image.uri.rfind("data:", 0) != 0)
            wanted = SafeFileStem(fs::path(image.uri).stem().string());
        if (wanted.empty())
            wanted = materialStem + "-" + use.words;
        const std::string& extension = texture.extension;
        std::string stem = UniqueStem(wanted, [&](const std::string& s) {
            return textureStems_.count(s + extension) ||
                   (!options_.replace && Taken(options_.folder / kTextureFolder / (s + extension)));
        });
        textureStems_.insert(stem + extension);
        texture.relative = kTextureFolder + "/" + stem + extension;
        return &textures_.emplace(use.image, std::move(texture)).first->second;
    }

    // A line for each material, and what it leaves out.
    void ReportProgress(size_t i, const Plan& plan) const
    {
        if (!options_.progress)
            return;
        std::fprintf(options_.progress, "corvane-import: %s: material %zu of %zu, \"%s\" as %s\n",
                     source_.filename().c_str(), i + 1, plans_.size(), plan.name.c_str(), plan.File().c_str());
        if (!plan.leftOut.empty()) {
            std::string list;
            for (const std::string& item : plan.leftOut)
                list += (list.empty() ? "" : "; ") + item;
            std::fprintf(options_.progress, "corvane-import:   not carried over: %s\n", list.c_str());
        }
        std::fflush(options_.progress);
    }

    const fs::path& source_;
    const Options& options_;
    const tinygltf::Model& model_;
    const std::map<int, std::string>& imageBytes_;
    std::string sourceStem_;
    std::set<std::string> stems_, textureStems_;
    std::map<int, Texture> textures_; // by image
    std::vector<Plan> plans_;
};

} // namespace

std::string SafeFileStem(const std::string& name)
{
    std::string stem;
    for (unsigned char c : name) {
        if (stem.size() >= 64)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            stem += static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            stem += static_cast<char>(c - 'A' + 'a');
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    return stem;
}

bool ImportFile(const fs::path& source, const Options& options, std::string& error)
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
    std::error_code ec;
    if (!fs::is_directory(options.folder, ec)) {
        error = Quote(options.folder) + " is not a folder";
        return false;
    }
    // Imports into one folder take turns: each names its files after what the folder holds
    // when it begins. The first to come clears what a killed one left.
    shared::FolderLock lock;
    auto waiting = [&] {
        std::fprintf(stderr, "corvane-import: another import into %s is running; waiting for it to end\n",
                     Quote(options.folder).c_str());
    };
    if (!lock.Take(options.folder.string(), kLockFile, waiting, error))
        return false;
    std::vector<std::string> left;
    if (int cleared = shared::StagingFolder::Recover(options.folder.string(), kStagingLabel, left))
        std::fprintf(stderr, "corvane-import: cleared what %d interrupted import%s left in %s\n", cleared,
                     cleared == 1 ? "" : "s", Quote(options.folder).c_str());
    for (const std::string& message : left)
        std::fprintf(stderr, "corvane-import: %s\n", message.c_str());
    if (!shared::MakeSubfolders(options.folder.string(), {kTextureFolder, kPreviewFolder}, error))
        return false;
    Import import(source, options, loaded);
    if (!import.PlanAll(why))
        return fail(why);
    return import.Write(error);
}

} // namespace corvane_import
