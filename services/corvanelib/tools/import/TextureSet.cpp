/*
 * Turns a folder or a zip archive of PNG and JPEG maps into planned materials. MapNameOf splits
 * each file name into a set name and a map kind. CollectTextureSetFolder and CollectTextureSetZip
 * list the files it accepts, each with a reader closure, and sort them by path before handing them
 * to SetCollector. SetCollector groups the files by folded set name and keeps the first file of
 * each kind. For every set it then reads, decodes and recombines the maps into images appended to
 * Collected::images and one PlannedMaterial appended to Collected::materials, naming in leftOut
 * each file or map not used and why. All reads happen inside Collect.
 */
#include "TextureSet.h"

#include "FileNames.h"
#include "SourceFiles.h"

#include "CorvaneLib.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

// What an archive may hold before it is refused: entries, and the bytes of the maps read.
constexpr zip_int64_t kMaxEntries = 10000;
// Two GiB of declared, uncompressed map sizes, shown in messages as 2048 MB.
constexpr std::uintmax_t kMaxArchiveBytes = std::uintmax_t{2} << 30;
// How deep a folder's subfolders are looked into.
constexpr int kMaxDepth = 4;

// ParseMapName indexes kMapNames by these values, so the two orders must stay in step.
enum class Map { Color, NormalGl, NormalDx, Normal, Roughness, Metalness, Arm, Occlusion, Displacement, Opacity };

struct Keyword {
    // Compared with one folded part of a name, or two joined by a single blank.
    const char* words; // the name's parts, lower case, blank between them
    Map map;
};

// The maps' names in the name of a file, as the two usual namings spell them.
const Keyword kKeywords[] = {
    {"basecolor", Map::Color},       {"base color", Map::Color},       {"color", Map::Color},
    {"albedo", Map::Color},          {"diffuse", Map::Color},          {"diff", Map::Color},
    {"normalgl", Map::NormalGl},      {"normal gl", Map::NormalGl},
    {"nor gl", Map::NormalGl},       {"normaldx", Map::NormalDx},      {"normal dx", Map::NormalDx},
    {"nor dx", Map::NormalDx},       {"normal", Map::Normal},          {"nor", Map::Normal},
    {"roughness", Map::Roughness},   {"rough", Map::Roughness},        {"metalness", Map::Metalness},
    {"metallic", Map::Metalness},    {"metal", Map::Metalness},        {"arm", Map::Arm},
    {"ambientocclusion", Map::Occlusion}, {"ambient occlusion", Map::Occlusion}, {"ao", Map::Occlusion},
    {"displacement", Map::Displacement},  {"height", Map::Displacement},        {"disp", Map::Displacement},
    {"opacity", Map::Opacity},
};

// The phrase naming a map in leftOut messages; the three normal kinds share one.
const char* Words(Map map)
{
    switch (map) {
    case Map::Color: return "the color map";
    case Map::NormalGl: case Map::NormalDx: case Map::Normal: return "the normal map";
    case Map::Roughness: return "the roughness map";
    case Map::Metalness: return "the metalness map";
    case Map::Arm: return "the occlusion, roughness and metalness map";
    case Map::Occlusion: return "the ambient occlusion map";
    case Map::Displacement: return "the displacement map";
    case Map::Opacity: return "the opacity map";
    }
    return "a map";
}

// A part of a name that tells a resolution or a format: 4k, 2048, 1024x1024, png, 16bit.
bool ResolutionOrFormat(const std::string& part)
{
    auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (part == "png" || part == "jpg" || part == "jpeg" || part == "hq" || part == "lq")
        return true;
    if (part.size() >= 2 && part.back() == 'k' && digits(part.substr(0, part.size() - 1)))
        return true;
    if (part.size() > 3 && part.compare(part.size() - 3, 3, "bit") == 0 && digits(part.substr(0, part.size() - 3)))
        return true;
    if (size_t x = part.find('x'); x != std::string::npos && digits(part.substr(0, x)) && digits(part.substr(x + 1)))
        return true;
    // A bare number counts only with three to five digits and a power of two of at least 256.
    // "2048" passes because 2048 & 2047 is 0, while "1000" and "100" do not, so they stay part of
    // a set's name.
    return digits(part) && part.size() >= 3 && part.size() <= 5 && std::stoi(part) >= 256 && (std::stoi(part) & (std::stoi(part) - 1)) == 0;
}

// A map's file name taken apart: its set's name (as the file writes it) and the map.
struct MapName {
    std::string set;
    Map map;
};

// "bricks_diff_2k.jpg" gives the parts bricks, diff and 2k, starting at 0, 7 and 12. "2k" is
// dropped, a two-part keyword needs three parts and is skipped, and "diff" matches Color. The set
// is then stem.substr(0, 0 + 6), which is "bricks".
std::optional<MapName> MapNameOf(const std::string& fileName)
{
    fs::path name(fileName);
    std::string extension = FoldedName(name.extension().string());
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
        return std::nullopt;
    std::string stem = name.stem().string();
    // The parts of the stem and where each begins.
    std::vector<std::string> parts;
    std::vector<size_t> starts;
    // Any of underscore, hyphen, blank or dot separates parts, and runs of separators give no
    // empty part.
    for (size_t at = 0; at < stem.size();) {
        size_t end = stem.find_first_of("_- .", at);
        if (end == std::string::npos)
            end = stem.size();
        if (end > at) {
            // Parts are folded for matching, but starts index the unfolded stem, so the set keeps
            // the file's own spelling.
            parts.push_back(FoldedName(stem.substr(at, end - at)));
            starts.push_back(at);
        }
        at = end + 1;
    }
    // The map's keyword (one part or two) comes last but for resolutions and formats, and
    // the set's name before it, less its own resolutions and formats.
    size_t end = parts.size();
    while (end > 0 && ResolutionOrFormat(parts[end - 1]))
        --end;
    // Two-part keywords come first, so "Bricks_Base_Color" gives set "Bricks" with "base color"
    // rather than set "Bricks_Base" with "color". At least one part must precede the keyword to
    // name the set.
    for (size_t n : {2, 1}) {
        if (end < n + 1)
            continue;
        size_t first = end - n;
        std::string words = parts[first] + (n == 2 ? " " + parts[first + 1] : "");
        for (const Keyword& keyword : kKeywords) {
            if (words != keyword.words)
                continue;
            size_t setEnd = first;
            while (setEnd > 0 && ResolutionOrFormat(parts[setEnd - 1]))
                --setEnd;
            // A set name made only of resolutions or formats is no name, and the file is not a
            // map.
            if (setEnd == 0)
                return std::nullopt;
            // The set ends after its last kept part, so "Old-Bricks_4k_Color" gives "Old-Bricks"
            // and drops both "_4k" and the separator before the keyword.
            return MapName{stem.substr(0, starts[setEnd - 1] + parts[setEnd - 1].size()), keyword.map};
        }
    }
    return std::nullopt;
}

// A file of a source: its path inside it and a way to read its bytes.
struct SourceFile {
    std::string path;
    // On failure it leaves in error only the words that follow the file's name, since the messages
    // built here add the path themselves.
    std::function<bool(std::string& bytes, std::string& error)> read;
};

// The maps of one set, by kind: the file chosen for each, and those left over.
struct Set {
    std::string name;
    // The pointers point into the vector passed to Collect and are used only while Collect runs.
    std::map<Map, const SourceFile*> maps;
    std::vector<std::string> leftOut;
};

// Pixels hold four bytes per texel in RGBA order, so channel 0 is red.
uint8_t Channel(const Pixels& p, size_t texel, size_t channel)
{
    return p.rgba[texel * 4 + channel];
}

// Holds references to the source path and the output, so it must not outlive either; both callers
// use it as a temporary.
class SetCollector {
public:
    SetCollector(const fs::path& source, Collected& out) : source_(source), out_(out) {}

    bool Collect(const std::vector<SourceFile>& files, std::string& error)
    {
        // Keys are folded, so "Bricks_Color.png" and "bricks_Normal.png" join one set, named by
        // the spelling of the first file in path order.
        std::map<std::string, Set> sets; // by folded name
        for (const SourceFile& file : files) {
            std::optional<MapName> parsed = MapNameOf(fs::path(file.path).filename().string());
            if (!parsed)
                continue;
            Set& set = sets[FoldedName(parsed->set)];
            if (set.name.empty())
                set.name = parsed->set;
            // The first file of each kind wins, and a later one is left out with the kept one
            // named: "b/Bricks_Color.png" (the color map is "a/Bricks_Color.png").
            auto [it, added] = set.maps.emplace(parsed->map, &file);
            if (!added)
                set.leftOut.push_back("\"" + file.path + "\" (" + Words(parsed->map) + " is \"" + it->second->path + "\")");
        }
        if (sets.empty()) {
            error = Quote(source_) + " holds no texture set: no PNG or JPEG file named <set>_<map>, such as "
                                     "Bricks_Color.png or bricks_diff_2k.jpg";
            return false;
        }
        // Materials are appended in the order of the folded names.
        for (auto& [key, set] : sets)
            CollectSet(set);
        return true;
    }

private:
    // Reads and checks one map; a map that cannot be used is named in what is left out.
    std::optional<std::string> Bytes(Set& set, Map map, std::string* fault = nullptr)
    {
        auto it = set.maps.find(map);
        if (it == set.maps.end())
            return std::nullopt;
        std::string bytes, error;
        // A failed read is recorded with the reader's own words after the map's phrase and path.
        if (!it->second->read(bytes, error)) {
            set.leftOut.push_back(std::string(Words(map)) + " \"" + it->second->path + "\" (" + error + ")");
            if (fault)
                *fault = error;
            return std::nullopt;
        }
        return bytes;
    }

    // A map's pixels; its file's bytes too into kept, when asked for.
    std::optional<Pixels> Decoded(Set& set, Map map, std::optional<std::string>* kept = nullptr)
    {
        // kept receives the bytes before decoding, so a caller can still use the original file
        // when the pixels are not needed.
        std::optional<std::string> bytes = Bytes(set, map);
        if (kept)
            *kept = bytes;
        if (!bytes)
            return std::nullopt;
        Pixels pixels;
        std::string error;
        if (!DecodeImage(*bytes, pixels, error)) {
            set.leftOut.push_back(std::string(Words(map)) + " \"" + set.maps[map]->path + "\", which " + error);
            return std::nullopt;
        }
        return pixels;
    }

    // Adds an image checked as the renderer takes it; its index, or nullopt with the map
    // named in what is left out.
    std::optional<size_t> Add(Set& set, Map map, std::string bytes)
    {
        PlannedImage image;
        std::string why;
        // Only the words after the first "that " of CheckImage's message are kept, so they can
        // follow "which".
        if (!CheckImage(bytes, 0, image.extension, why, &image.colors)) {
            set.leftOut.push_back(std::string(Words(map)) + " \"" + set.maps[map]->path + "\", which " +
                                  why.substr(why.find("that ") + 5));
            return std::nullopt;
        }
        image.bytes = std::move(bytes);
        out_.images.push_back(std::move(image));
        // The returned index is what plan.maps entries refer to.
        return out_.images.size() - 1;
    }

    // The set as a material to import, or one refused with the reason.
    void CollectSet(Set& set)
    {
        PlannedMaterial plan;
        plan.name = OneLine(set.name);
        // A folder and its .zip are the same source.
        fs::path named = source_.filename();
        // "Bricks.zip" becomes "Bricks", so a folder and its archive name their materials alike.
        if (FoldedName(named.extension().string()) == ".zip")
            named = named.stem();
        plan.source = Quote(named) + ", texture set \"" + plan.name + "\"";
        tinygltf::Material m;
        // Defaults when no metalness and roughness map is added: not metallic, half rough.
        m.pbrMetallicRoughness.metallicFactor = 0;
        m.pbrMetallicRoughness.roughnessFactor = 0.5;

        // The color map, with the opacity map as its alpha.
        std::optional<Pixels> opacity = set.maps.count(Map::Opacity) ? Decoded(set, Map::Opacity) : std::nullopt;
        if (set.maps.count(Map::Color)) {
            std::optional<std::string> bytes;
            if (opacity) {
                std::optional<Pixels> color = Decoded(set, Map::Color, &bytes);
                // Opacity's red becomes the color's alpha only when both are the same size; a 2x2
                // pair writes alpha at bytes 3, 7, 11 and 15.
                if (color && color->width == opacity->width && color->height == opacity->height) {
                    for (size_t t = 0; t < static_cast<size_t>(color->width) * static_cast<size_t>(color->height); ++t)
                        color->rgba[t * 4 + 3] = Channel(*opacity, t, 0);
                    // The new PNG replaces the color file's bytes, and MASK with cutoff 0.5 cuts
                    // away texels whose opacity is under half.
                    bytes = EncodePng(*color);
                    m.alphaMode = "MASK";
                    m.alphaCutoff = 0.5;
                } else if (color) {
                    // With sizes that differ, the color file's own bytes, kept by Decoded, are
                    // used without alpha.
                    set.leftOut.push_back("the opacity map (its size is not the color map's)");
                } else {
                    // Decoded has already named the color map in leftOut, so no base map is added.
                    bytes.reset();
                }
            } else {
                // Without opacity, the color file goes in undecoded.
                bytes = Bytes(set, Map::Color);
            }
            if (bytes)
                if (std::optional<size_t> image = Add(set, Map::Color, std::move(*bytes)))
                    plan.maps.push_back({"base-map", "base", *image, {}});
        } else if (opacity) {
            set.leftOut.push_back("the opacity map (the set has no color map to carry it)");
        }

        // Roughness in green and metalness in blue, as the renderer takes them: the packed
        // map as it is, or one made of the two.
        std::optional<size_t> metalRough;
        bool metal = false, rough = false;
        // The packed map counts for both metalness and roughness only once Add accepts it; if it
        // fails, the separate maps below are tried.
        if (set.maps.count(Map::Arm)) {
            if (std::optional<std::string> bytes = Bytes(set, Map::Arm))
                metalRough = Add(set, Map::Arm, std::move(*bytes));
            metal = rough = metalRough.has_value();
        }
        if (!metalRough && (set.maps.count(Map::Roughness) || set.maps.count(Map::Metalness))) {
            std::optional<Pixels> r = set.maps.count(Map::Roughness) ? Decoded(set, Map::Roughness) : std::nullopt;
            std::optional<Pixels> k = set.maps.count(Map::Metalness) ? Decoded(set, Map::Metalness) : std::nullopt;
            // When sizes differ, roughness is kept and metalness is dropped.
            if (r && k && (r->width != k->width || r->height != k->height)) {
                set.leftOut.push_back("the metalness map (its size is not the roughness map's)");
                k.reset();
            }
            if (r || k) {
                Pixels packed;
                packed.width = r ? r->width : k->width;
                packed.height = r ? r->height : k->height;
                size_t texels = static_cast<size_t>(packed.width) * static_cast<size_t>(packed.height);
                packed.rgba.assign(texels * 4, 255);
                // Each texel: red 0, green the roughness map's red (or 255), blue the metalness
                // map's red (or 0), alpha 255.
                for (size_t t = 0; t < texels; ++t) {
                    packed.rgba[t * 4] = 0;
                    packed.rgba[t * 4 + 1] = r ? Channel(*r, t, 0) : 255;
                    packed.rgba[t * 4 + 2] = k ? Channel(*k, t, 0) : 0;
                }
                // The image is named after roughness when it is present, for any message Add
                // leaves.
                metalRough = Add(set, r ? Map::Roughness : Map::Metalness, EncodePng(packed));
                rough = r.has_value();
                metal = k.has_value();
            }
        }
        if (metalRough) {
            plan.maps.push_back({"metal-rough-map", "metal-rough", *metalRough, {}});
            // Factors of 1 take the map's values as they are. A missing roughness keeps 0.5, and
            // 0.5 times the green of 255 (1.0) gives the same 0.5 as no map.
            m.pbrMetallicRoughness.metallicFactor = metal ? 1 : 0;
            m.pbrMetallicRoughness.roughnessFactor = rough ? 1 : 0.5;
        }

        // The normal map the renderer takes has green pointing up (OpenGL's); DirectX's is
        // turned round. A map that does not say is taken as OpenGL's.
        Map normal = set.maps.count(Map::NormalGl) ? Map::NormalGl : set.maps.count(Map::NormalDx) ? Map::NormalDx : Map::Normal;
        // Every normal file besides the chosen one is left out, with the chosen one named.
        for (Map other : {Map::NormalGl, Map::NormalDx, Map::Normal})
            if (other != normal && set.maps.count(other))
                set.leftOut.push_back("\"" + set.maps[other]->path + "\" (the normal map is \"" +
                                      set.maps[normal]->path + "\")");
        if (set.maps.count(normal)) {
            std::optional<std::string> bytes;
            if (normal == Map::NormalDx) {
                if (std::optional<Pixels> pixels = Decoded(set, normal)) {
                    // DirectX's green is flipped per texel, so 200 becomes 55.
                    for (size_t t = 0; t < pixels->rgba.size() / 4; ++t)
                        pixels->rgba[t * 4 + 1] = static_cast<unsigned char>(255 - pixels->rgba[t * 4 + 1]);
                    bytes = EncodePng(*pixels);
                }
            } else {
                // OpenGL and unmarked normal maps go in undecoded.
                bytes = Bytes(set, normal);
            }
            if (bytes)
                if (std::optional<size_t> image = Add(set, normal, std::move(*bytes)))
                    plan.maps.push_back({"normal-map", "normal", *image, {}});
        }
        if (set.maps.count(Map::Occlusion))
            set.leftOut.push_back("the ambient occlusion map (the renderer computes its own shadowing)");
        if (set.maps.count(Map::Displacement))
            set.leftOut.push_back("the displacement map (surfaces are not displaced)");
        if (set.maps.count(Map::Arm))
            set.leftOut.push_back("the occlusion in the red of the packed map (the renderer computes its own shadowing)");

        // A set with no usable map is still appended, refused, quoting the first reason left out.
        if (plan.maps.empty()) {
            plan.refusal = "none of its maps can be used" +
                           (set.leftOut.empty() ? std::string() : " (" + set.leftOut.front() + ")");
            out_.materials.push_back(std::move(plan));
            return;
        }
        plan.leftOut = set.leftOut;
        std::string name = plan.name;
        // The closure keeps copies of m and name, so it can be called after the collector is gone.
        // Its own header replaces the first line of MaterialText's text, and everything from the
        // first line break on is kept.
        plan.text = [m, name](const std::string& stem, const std::vector<MapUse>& maps, std::vector<std::string>& leftOut) {
            std::string text = MaterialText(m, name, stem, maps, UvTransform{}, leftOut);
            return "# Imported from a texture set." + text.substr(text.find('\n'));
        };
        out_.materials.push_back(std::move(plan));
    }

    const fs::path& source_;
    Collected& out_;
};

// The name of an archive's entry, if it may be read: relative, inside the archive's
// folder, without a drive or a backslash.
bool EntryNameStaysInside(const std::string& name)
{
    // Refuses absolute names, backslashes, colons (drive letters), embedded NULs and any ".."
    // component, so "maps/../../x.png" fails.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    for (const auto& part : fs::path(name))
        if (part == "..")
            return false;
    return true;
}

} // namespace

bool ParseMapName(const std::string& fileName, std::string& set, std::string& map)
{
    // The names are indexed by Map's value, so their order must follow the enum. Both outputs are
    // left empty when the name is not a map.
    static const char* const kMapNames[] = {"color", "normal-gl", "normal-dx", "normal", "roughness", "metalness",
                                            "arm", "occlusion", "displacement", "opacity"};
    set.clear();
    map.clear();
    std::optional<MapName> parsed = MapNameOf(fileName);
    if (!parsed)
        return false;
    set = parsed->set;
    map = kMapNames[static_cast<int>(parsed->map)];
    return true;
}

bool CollectTextureSetFolder(const fs::path& folder, Collected& out, std::string& error)
{
    std::vector<SourceFile> files;
    std::error_code ec;
    // directory_options::none does not descend into linked directories. Linked files are still
    // listed, and ReadInsideFolder checks where they lead when they are read.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    if (ec) {
        error = Quote(folder) + " cannot be read (" + ec.message() + ")";
        return false;
    }
    // An error while listing ends the walk, and the files found so far are still used.
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        // Depth counts from 0 at the folder's own entries, so recursion stops at depth 4:
        // "a/b/c/d/x.png" is read, but nothing under "a/b/c/d/e" is.
        if (it.depth() >= kMaxDepth)
            it.disable_recursion_pending();
        std::string relative = fs::relative(it->path(), folder, ec).string();
        if (ec || !MapNameOf(it->path().filename().string()))
            continue;
        files.push_back({relative, [folder, relative](std::string& bytes, std::string& why) {
                             if (ReadInsideFolder(folder, relative, bytes, why))
                                 return true;
                             // Drops the quoted path and the blank after it, so '"/x/a.png" does
                             // not exist' becomes "does not exist".
                             why = why.substr(why.find("\" ") + 2); // the words after the file's name
                             return false;
                         }});
    }
    // Sorting makes the first-of-kind choice and the set's spelling independent of directory
    // order.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    // When no set is found, the first glTF file among the folder's own entries is named as a hint.
    if (!SetCollector(folder, out).Collect(files, error)) {
        // A folder of glTF files: they are sources of their own.
        for (fs::directory_iterator entry(folder, ec), last; !ec && entry != last; entry.increment(ec)) {
            std::string extension = FoldedName(entry->path().extension().string());
            if (extension == ".gltf" || extension == ".glb") {
                error += "; its glTF files are imported when they are named (" +
                         Quote(entry->path()) + ")";
                break;
            }
        }
        return false;
    }
    return true;
}

bool CollectTextureSetZip(const fs::path& path, Collected& out, std::string& error)
{
    auto fail = [&](const std::string& why) {
        error = Quote(path) + " " + why;
        return false;
    };
    std::string bytes;
    if (!ReadSourceFile(path, bytes, error))
        return false;
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The source does not own bytes, which must outlive the archive; archive is declared later, so
    // it is destroyed first.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    if (!source) {
        zip_error_fini(&zipError);
        return fail("cannot be read as a zip archive");
    }
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open_from_source(source, ZIP_RDONLY, &zipError),
                                                     [](zip_t* z) { zip_discard(z); });
    if (!archive) {
        std::string why = zip_error_strerror(&zipError);
        // A source that zip_open_from_source did not accept is still the caller's to free.
        zip_source_free(source);
        zip_error_fini(&zipError);
        return fail("is not a zip archive that can be read (" + why + ")");
    }
    zip_error_fini(&zipError);
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > kMaxEntries)
        return fail("holds " + std::to_string(count) + " entries; archives of more than " + std::to_string(kMaxEntries) +
                    " are not read");
    std::vector<SourceFile> files;
    std::vector<std::string> refused;
    std::uintmax_t total = 0;
    zip_t* z = archive.get();
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Both the name and the size are used below, so an entry missing either refuses the
        // archive.
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return fail("has an entry (" + std::to_string(i) + ") that cannot be read");
        std::string name = st.name;
        if (!name.empty() && name.back() == '/')
            continue;
        // Entries whose names are not maps are skipped before the checks below, so only map
        // entries can refuse the archive.
        if (!MapNameOf(fs::path(name).filename().string()))
            continue;
        if (!EntryNameStaysInside(name))
            return fail("has an entry \"" + OneLine(name) + "\" that leads out of the archive's folder");
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Unix entries keep the file mode in the upper 16 bits of the external attributes, so
        // S_IFLNK there marks a link.
        if (zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            return fail("has an entry \"" + OneLine(name) + "\" that is a link");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail("has an entry \"" + OneLine(name) + "\" that is encrypted");
        if (st.size > kMaxSourceBytes)
            return fail("has an entry \"" + OneLine(name) + "\" of " + std::to_string(st.size >> 20) +
                        " MB; files over " + std::to_string(kMaxSourceBytes >> 20) + " MB are not imported");
        // The total counts the declared sizes of map entries only; going past 2048 MB refuses the
        // archive.
        total += st.size;
        if (total > kMaxArchiveBytes)
            return fail("holds more than " + std::to_string(kMaxArchiveBytes >> 20) + " MB of maps; it is not read");
        zip_uint64_t index = static_cast<zip_uint64_t>(i), size = st.size;
        files.push_back({name, [z, index, size](std::string& out, std::string& why) {
                             std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(z, index, 0), zip_fclose);
                             if (!file) {
                                 why = std::string("cannot be read (") + zip_error_strerror(zip_get_error(z)) + ")";
                                 return false;
                             }
                             // As many bytes as the entry says it holds, and not one more.
                             out.resize(static_cast<size_t>(size));
                             // A zero-size entry is not read. The one-byte read after it must
                             // return 0, so an entry holding more than it declares is refused.
                             zip_int64_t n = size ? zip_fread(file.get(), out.data(), size) : 0;
                             char extra;
                             if (n != static_cast<zip_int64_t>(size) || zip_fread(file.get(), &extra, 1) != 0) {
                                 why = "is damaged: it does not hold the bytes the archive says";
                                 return false;
                             }
                             return true;
                         }});
    }
    // Sorted by entry name, as the folder's files are by path.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    // The archive stays open while its entries are read, through the import.
    return SetCollector(path, out).Collect(files, error);
}

} // namespace corvane_import
