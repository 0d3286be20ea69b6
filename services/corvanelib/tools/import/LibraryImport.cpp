/*
 * Imports sources into a library folder. ImportIntoLibrary checks the folder and takes its lock,
 * recovers what killed imports left, reads what the folder holds into a LibraryState, then
 * collects each source into a plan and runs a SourceImport on it. SourceImport names each
 * material's stem and texture files against that state and against the names it has already
 * chosen. It writes every file into a staging folder, renders previews on several threads and
 * moves the finished set into place together. Placed materials are then added to the shared
 * LibraryState, so later sources of the same run see them. Progress events report each material
 * and end each source with a summary; PrintedProgress turns them into lines of text.
 */
#include "LibraryImport.h"

#include "FileNames.h"
#include "GltfImport.h"
#include "SourceFiles.h"
#include "TextureSet.h"

#include "CorvaneLib.h"
#include "SafeWrite.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

const std::string kTextureFolder = CVN_LIBRARY_TEXTURE_FOLDER;
const std::string kPreviewFolder = CVN_LIBRARY_PREVIEW_FOLDER;
const std::string kMaterialExtension = CVN_LIBRARY_MATERIAL_EXTENSION;
// The comment line of a material file that names the source material it was imported from.
const std::string kSourceLine = "# Source: ";
// Material files larger than 1 MiB (1 << 20 bytes) are not read; they are treated as empty text.
constexpr std::uintmax_t kMaxMaterialFile = 1 << 20;
// The hidden working folders of imports, ".corvane-import-XXXXXX", and the lock they take.
const std::string kStagingLabel = "corvane-import";
const std::string kLockFile = ".corvane-import.lock";

// Returns empty for anything that is not a regular file (symlink_status does not follow links),
// for files that are too large, and on any error; empty text records no source and no texture use.
std::string ReadSmallFile(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) > kMaxMaterialFile || ec)
        return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Spaces, tabs and carriage returns are stripped, so CRLF lines compare like LF lines; an
// all-blank line becomes empty.
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r"), last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// What the library folder holds that an import must know of: the names in use, the source
// material each imported material came from, and its textures with the materials that use
// them.
class LibraryState {
public:
    // Material files give stems, sources and texture uses through Read. Previews also count as
    // taken stems, so a new material never lands on a stray preview's name. Textures give taken
    // names and the index by size. An iteration error just ends that loop, so a missing previews
    // or textures folder adds nothing.
    explicit LibraryState(const fs::path& folder) : folder_(folder)
    {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            if (path.extension() != kMaterialExtension)
                continue;
            std::string stem = path.stem().string();
            takenStems_.insert(FoldedName(stem));
            Read(stem, ReadSmallFile(path));
        }
        for (fs::directory_iterator it(folder / kPreviewFolder, ec), end; !ec && it != end; it.increment(ec))
            takenStems_.insert(FoldedName(it->path().stem().string()));
        for (fs::directory_iterator it(folder / kTextureFolder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            takenTextures_.insert(FoldedName(name));
            std::error_code sizeError;
            // Only regular, non-symlink textures are indexed for reuse by bytes; all of them still
            // count as taken names.
            if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError))
                bySize_.emplace(it->file_size(sizeError), kTextureFolder + "/" + name);
        }
    }

    // The stem of the material imported from that source material, or empty.
    std::string StemOf(const std::string& source) const
    {
        auto it = bySource_.find(source);
        return it == bySource_.end() ? std::string() : it->second;
    }
    bool StemTaken(const std::string& stem) const { return takenStems_.count(FoldedName(stem)) > 0; }
    bool TextureTaken(const std::string& name) const { return takenTextures_.count(FoldedName(name)) > 0; }
    // Whether the texture is used by no material but those of these stems.
    bool OnlyUsedBy(const std::string& relative, const std::set<std::string>& stems) const
    {
        // A texture that no material names counts as used only by these stems. With users {a, b}
        // and stems {a} the answer is false.
        auto it = users_.find(relative);
        return it == users_.end() || std::all_of(it->second.begin(), it->second.end(),
                                                 [&](const std::string& user) { return stems.count(user) > 0; });
    }
    // A texture of the folder that holds exactly these bytes, or empty.
    std::string SameBytes(const std::string& bytes) const
    {
        // Every texture of the same size is read in full and compared; the first that matches is
        // returned.
        auto [first, last] = bySize_.equal_range(bytes.size());
        for (auto it = first; it != last; ++it)
            if (ReadExactly(folder_ / it->second, bytes.size()) == bytes)
                return it->second;
        return {};
    }

    // What a material written now adds.
    void Add(const std::string& stem, const std::string& text, const std::vector<std::pair<std::string, size_t>>& textures)
    {
        takenStems_.insert(FoldedName(stem));
        // Unmaps whatever source pointed at this stem, so only the Source line of the new text
        // maps to it afterwards.
        for (auto& [source, s] : bySource_)
            if (s == stem)
                s.clear();
        Read(stem, text);
        for (const auto& [relative, size] : textures) {
            takenTextures_.insert(FoldedName(fs::path(relative).filename().string()));
            bool known = false;
            // A texture path enters the size index only once, even when this material reuses a
            // texture that is already indexed.
            auto [first, last] = bySize_.equal_range(size);
            for (auto it = first; it != last; ++it)
                known = known || it->second == relative;
            if (!known)
                bySize_.emplace(size, relative);
        }
    }

private:
    // Returns the bytes only if the file holds exactly size bytes; a shorter or longer file gives
    // empty.
    static std::string ReadExactly(const fs::path& path, size_t size)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(size, '\0');
        // peek finding more data after size bytes means the file is longer than expected.
        if (!in.read(bytes.data(), static_cast<std::streamsize>(size)) || in.peek() != EOF)
            return {};
        return bytes;
    }

    // Scans a material's text line by line. A Source line maps its source words to the stem. Any
    // other "key: value" line whose value starts with the texture folder and a slash records the
    // stem as a user of that texture path.
    void Read(const std::string& stem, const std::string& text)
    {
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = Trim(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
            // Checked before the comment skip below, because the Source line itself begins with
            // '#'.
            if (line.rfind(kSourceLine, 0) == 0) {
                // When two material files name the same source, the one read last in directory
                // order keeps the mapping.
                bySource_[line.substr(kSourceLine.size())] = stem;
                continue;
            }
            size_t colon = line.find(':');
            if (line.empty() || line[0] == '#' || colon == std::string::npos)
                continue;
            // The value is whatever follows the first colon, trimmed.
            std::string value = Trim(line.substr(colon + 1));
            if (value.rfind(kTextureFolder + "/", 0) == 0)
                users_[value].insert(stem);
        }
    }

    fs::path folder_;
    // Maps each source material, in the words of a Source line, to the stem of its material file.
    std::map<std::string, std::string> bySource_;
    std::set<std::string> takenStems_, takenTextures_; // folded
    // Maps file size to texture path, so that SameBytes reads only files of matching length.
    std::multimap<std::uintmax_t, std::string> bySize_;
    // Maps each texture path to the stems of the materials that name it.
    std::map<std::string, std::set<std::string>> users_;
};

// A material of the source with its files named.
struct Named {
    size_t plan; // into Collected::materials
    std::string stem;
    std::string text;
    // True when the stem comes from an earlier import of the same source material, so the files
    // are written over the existing ones.
    bool replaced = false;
    std::vector<std::string> textures; // textures/<name> of its maps, in the order of its maps
    bool failed = false;               // its preview could not be made

    std::string File() const { return stem + kMaterialExtension; }
    std::string Preview() const { return kPreviewFolder + "/" + stem + ".png"; }
};

// A texture file that the import writes.
struct NewTexture {
    size_t image;
    std::string relative;
    // Set only when the name already exists in the folder. TextureFor lets that happen only for a
    // material being updated, when every user of the file is among the materials this import
    // updates.
    bool replace = false; // over a file of the same source material
};

// One source's import: its materials named against the folder, written in a staging folder
// and moved into place.
class SourceImport {
public:
    // Holds only references; ImportIntoLibrary builds and runs the object in a single statement,
    // so everything it refers to outlives Run.
    SourceImport(const fs::path& source, const fs::path& folder, const Options& options, const Collected& collected,
                 LibraryState& state, Result& result, const Progress& progress)
        : source_(source), folder_(folder), options_(options), collected_(collected), state_(state), result_(result),
          progress_(progress)
    {
    }

    // Every material is named first and all files are written afterwards in one Write, so a source
    // is placed all together or not at all.
    void Run()
    {
        const size_t count = collected_.materials.size();
        // replacing_ is filled before any name is chosen, because TextureFor consults it for every
        // material.
        if (options_.replace)
            for (const PlannedMaterial& plan : collected_.materials)
                if (std::string stem = state_.StemOf(plan.source); plan.refusal.empty() && !stem.empty())
                    replacing_.insert(stem);
        for (size_t i = 0; i < count; ++i) {
            const PlannedMaterial& plan = collected_.materials[i];
            if (!plan.refusal.empty()) {
                Refuse(plan, plan.refusal);
                continue;
            }
            if (std::string stem = state_.StemOf(plan.source); !stem.empty() && !options_.replace) {
                Event event = NewEvent(Event::Kind::Skipped, plan);
                event.file = folder_ / (stem + kMaterialExtension);
                event.message = "is in the library already; --replace updates it";
                ++result_.skipped;
                Report(event);
                continue;
            }
            // Names are chosen in source order, each against the folder and every name chosen
            // before it in this import.
            named_.push_back(Name(i));
        }
        if (!named_.empty())
            Write();
        // The Done event carries the summary and the number of materials dealt with so far.
        Event done{Event::Kind::Done, source_, {}, {}, {}, {}, Summary(), false, done_.load(), count};
        Report(done);
    }

private:
    Event NewEvent(Event::Kind kind, const PlannedMaterial& plan)
    {
        // ++done_ numbers the events in the order they are reported, so "material k of n" follows
        // reporting order rather than source order when previews render on several threads.
        Event event{kind, source_, plan.name, {}, {}, {}, {}, false, ++done_, collected_.materials.size()};
        return event;
    }

    // Render threads also call this, so the counts and the error list are updated under
    // countMutex_.
    void Refuse(const PlannedMaterial& plan, const std::string& why)
    {
        Event event = NewEvent(Event::Kind::Refused, plan);
        event.message = Quote(source_) + " material \"" + plan.name + "\" is not imported: " + why;
        {
            std::lock_guard<std::mutex> lock(countMutex_);
            ++result_.refused;
            ++sourceRefused_;
            result_.errors.push_back(event.message);
        }
        Report(event);
    }

    // Events come from several threads; the mutex makes them reach progress one at a time, so the
    // callback need not be thread-safe.
    void Report(const Event& event)
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        if (progress_)
            progress_(event);
    }

    // For example: "3 materials imported into "lib", 1 of them updated, 2 in the library already".
    // Skipped is counted for the whole run, so subtracting skippedBefore_ gives this source's
    // share.
    std::string Summary() const
    {
        std::string text = std::to_string(imported_) + (imported_ == 1 ? " material" : " materials") + " imported into " +
                           Quote(folder_);
        if (replaced_)
            text += ", " + std::to_string(replaced_) + " of them updated";
        if (result_.skipped - skippedBefore_)
            text += ", " + std::to_string(result_.skipped - skippedBefore_) + " in the library already";
        if (sourceRefused_)
            text += ", " + std::to_string(sourceRefused_) + " not imported";
        return text;
    }

    bool StemInUse(const std::string& stem) const
    {
        // A stem is in use if the folder has it or an earlier material of this import took it;
        // both are compared folded.
        return state_.StemTaken(stem) || stems_.count(FoldedName(stem)) > 0;
    }

    // Names a material's files: the stem the same source material has, else its own name's,
    // unique; each map's texture the file of the same bytes in the folder or this import,
    // else a new one named after the material and the map.
    Named Name(size_t i)
    {
        const PlannedMaterial& plan = collected_.materials[i];
        Named named;
        named.plan = i;
        named.stem = state_.StemOf(plan.source);
        named.replaced = !named.stem.empty();
        if (named.stem.empty()) {
            std::string wanted = SafeFileStem(plan.name);
            // A name that SafeFileStem reduces to nothing falls back to "material".
            if (wanted.empty())
                wanted = "material";
            named.stem = wanted;
            // Numbering starts at 2: if "Brick" and "Brick-2" are both taken, the stem becomes
            // "Brick-3".
            for (int n = 2; StemInUse(named.stem); ++n)
                named.stem = wanted + "-" + std::to_string(n);
        }
        // Recorded for updated materials too, so no later material of the source can take the same
        // stem.
        stems_.insert(FoldedName(named.stem));
        std::vector<MapUse> maps;
        for (const PlannedMap& map : plan.maps) {
            named.textures.push_back(TextureFor(map, named));
            maps.push_back({map.argument, named.textures.back(), map.own, collected_.images[map.image].colors});
        }
        std::vector<std::string> leftOut = plan.leftOut;
        // The text maker receives the final stem and texture paths. The Source line is added so a
        // later import can find this material again through StemOf.
        named.text = WithSource(plan.text(named.stem, maps, leftOut), plan.source);
        // Kept by plan index for the Imported event sent once the preview is done.
        leftOut_[i] = leftOut;
        return named;
    }

    // An image already given a file in this import keeps that file, and a file in the folder with
    // the same bytes is reused. Otherwise a new name is chosen: a clash with this import's names
    // always gets a number. A clash with the folder gets a number unless the material is being
    // updated and only updated materials use that file. For example, an existing "Brick-color.png"
    // used only by Brick keeps its name and is replaced.
    std::string TextureFor(const PlannedMap& map, const Named& named)
    {
        if (auto it = textureOf_.find(map.image); it != textureOf_.end())
            return it->second;
        const PlannedImage& image = collected_.images[map.image];
        // SameBytes looks only in the folder; images within this import are shared by image index
        // through textureOf_.
        std::string relative = state_.SameBytes(image.bytes);
        if (relative.empty()) {
            std::string wanted = SafeFileStem(named.stem + "-" + map.words);
            auto inUse = [&](const std::string& stem) {
                std::string name = stem + image.extension;
                return textureNames_.count(FoldedName(name)) ||
                       (state_.TextureTaken(name) && !(named.replaced && state_.OnlyUsedBy(kTextureFolder + "/" + name, replacing_)));
            };
            std::string stem = wanted;
            for (int n = 2; inUse(stem); ++n)
                stem = wanted + "-" + std::to_string(n);
            relative = kTextureFolder + "/" + stem + image.extension;
            textureNames_.insert(FoldedName(stem + image.extension));
            // replace is recomputed for the final name: it is true only when the name exists in
            // the folder and was allowed for reuse above.
            newTextures_.push_back({map.image, relative, state_.TextureTaken(stem + image.extension)});
        }
        textureOf_.emplace(map.image, relative);
        return relative;
    }

    // The text with the line that names its source material after its first comment line.
    static std::string WithSource(const std::string& text, const std::string& source)
    {
        // For example, "# Material\nkey: v\n" becomes "# Material\n# Source: X\nkey: v\n"; text
        // that does not start with '#', or has no newline, gets the Source line in front.
        std::string line = kSourceLine + source + "\n";
        size_t end = text.find('\n');
        return text.rfind('#', 0) == 0 && end != std::string::npos ? text.substr(0, end + 1) + line + text.substr(end + 1)
                                                                   : line + text;
    }

    // A message with the staging folder's paths as the places the files end up.
    std::string Shown(std::string message) const
    {
        // Every occurrence of the staging path is replaced by the library folder's path, so
        // messages name the places the files end up.
        const std::string& staged = staging_.Path();
        for (size_t at; !staged.empty() && (at = message.find(staged)) != std::string::npos;)
            message.replace(at, staged.size(), folder_.string());
        return message;
    }

    void FailSource(const std::string& message)
    {
        Event event{Event::Kind::Failed, source_, {}, {}, {}, {}, Shown(message), false, done_.load(),
                    collected_.materials.size()};
        ++result_.failedSources;
        result_.errors.push_back(event.message);
        Report(event);
    }

    // Notes whether the textures and previews folders existed before the attempt, so a failure can
    // remove the ones it created; fs::remove deletes only an empty folder.
    void Write()
    {
        std::error_code ec;
        bool hadTextures = fs::is_directory(folder_ / kTextureFolder, ec);
        bool hadPreviews = fs::is_directory(folder_ / kPreviewFolder, ec);
        if (!WriteAndPlace()) {
            // Nothing of the source is left, the folders it made included.
            if (!hadTextures)
                fs::remove(folder_ / kTextureFolder, ec);
            if (!hadPreviews)
                fs::remove(folder_ / kPreviewFolder, ec);
        }
    }

    // The order is: staging folder, new textures, reused textures, material files, previews, sync,
    // move, record, sync of what was placed. Each failure except the one below ends the source
    // with a Failed event.
    bool WriteAndPlace()
    {
        std::string error;
        if (!staging_.Make(folder_.string(), kStagingLabel, {kTextureFolder, kPreviewFolder}, error))
            return FailSource(error), false;
        for (const NewTexture& texture : newTextures_)
            if (!staging_.Write(texture.relative, collected_.images[texture.image].bytes, error))
                return FailSource(error), false;
        // The textures in the folder already that materials of the source use as they are
        // (the same bytes), beside the staged material files for the previews only: they
        // stay where they are in the folder.
        for (const auto& [image, relative] : textureOf_)
            if (IsReused(relative) && !staging_.Write(relative, collected_.images[image].bytes, error))
                return FailSource(error), false;
        for (const Named& named : named_)
            if (!staging_.Write(named.File(), named.text, error))
                return FailSource(error), false;
        RenderPreviews();
        // Every material was refused while rendering and each was reported already; false here
        // leaves nothing placed and sends no source failure.
        if (std::none_of(named_.begin(), named_.end(), [](const Named& n) { return !n.failed; }))
            return false;
        if (!staging_.Sync(error))
            return FailSource(error), false;
        if (!MoveIntoPlace(error))
            return FailSource(error), false;
        // Materials are recorded in LibraryState only after the move succeeds, so a failed source
        // leaves the state unchanged.
        for (const Named& named : named_)
            if (!named.failed)
                Placed(named);
        if (!staging_.SyncPlaced(error))
            return FailSource(error), false;
        return true;
    }

    // Moves the source's files into place, all of them or none (a kill on the way is put
    // back by the next import): the textures its materials use, then each material's
    // preview before its file, so that a palette never sees a material without its preview.
    bool MoveIntoPlace(std::string& error) const
    {
        // Each move pairs a relative path with whether it may replace an existing file.
        std::vector<shared::StagingFolder::Move> moves;
        for (const NewTexture& texture : newTextures_)
            if (Used(texture.relative))
                moves.push_back({texture.relative, texture.replace});
        for (const Named& named : named_) {
            if (named.failed)
                continue;
            // Previews are moved only when previewers exist, since without them none is rendered.
            if (!options_.previewers.empty())
                moves.push_back({named.Preview(), named.replaced});
            moves.push_back({named.File(), named.replaced});
        }
        return staging_.MoveAllIntoPlace(moves, error);
    }

    bool IsReused(const std::string& relative) const
    {
        // A texture that is not among the new ones is a folder file found by SameBytes.
        return std::none_of(newTextures_.begin(), newTextures_.end(),
                            [&](const NewTexture& texture) { return texture.relative == relative; });
    }

    bool Used(const std::string& relative) const
    {
        return std::any_of(named_.begin(), named_.end(), [&](const Named& n) {
            return !n.failed && std::find(n.textures.begin(), n.textures.end(), relative) != n.textures.end();
        });
    }

    void Placed(const Named& named)
    {
        std::vector<std::pair<std::string, size_t>> textures;
        for (size_t k = 0; k < named.textures.size(); ++k)
            textures.emplace_back(named.textures[k],
                                  collected_.images[collected_.materials[named.plan].maps[k].image].bytes.size());
        state_.Add(named.stem, named.text, textures);
        result_.materials.push_back(folder_ / named.File());
        ++result_.imported;
        ++imported_;
        if (named.replaced) {
            ++result_.replaced;
            ++replaced_;
        }
    }

    // The previews, as many at once as there are renderers; a material whose preview cannot
    // be made is refused.
    void RenderPreviews()
    {
        // Threads take turns on a shared counter, so each material is rendered exactly once.
        // Without previewers render is empty, and materials are reported as imported without a
        // preview.
        std::atomic<size_t> next{0};
        auto work = [&](const PreviewRenderer& render) {
            for (size_t i; (i = next++) < named_.size();) {
                Named& named = named_[i];
                const PlannedMaterial& plan = collected_.materials[named.plan];
                std::string why;
                fs::path staged(staging_.Path());
                // The renderer reads the staged material file, with the staged and reused textures
                // beside it, and writes the preview into staging.
                if (render && !render(staged / named.File(), staged / named.Preview(), why)) {
                    named.failed = true;
                    Refuse(plan, "its preview could not be made (" + Shown(why) + ")");
                    continue;
                }
                Event event = NewEvent(Event::Kind::Imported, plan);
                event.file = folder_ / named.File();
                if (render)
                    event.files.push_back(folder_ / named.Preview());
                for (const std::string& texture : named.textures)
                    if (std::find(event.files.begin(), event.files.end(), folder_ / texture) == event.files.end())
                        event.files.push_back(folder_ / texture);
                event.leftOut = leftOut_[named.plan];
                event.replaced = named.replaced;
                Report(event);
            }
        };
        // With at most one previewer everything runs on this thread.
        if (options_.previewers.size() <= 1) {
            work(options_.previewers.empty() ? PreviewRenderer() : options_.previewers[0]);
            return;
        }
        std::vector<std::thread> threads;
        // Previewers 1 and up get a thread each while previewer 0 runs here; the joins make every
        // failed flag final before WriteAndPlace reads them.
        for (size_t t = 1; t < options_.previewers.size(); ++t)
            threads.emplace_back(work, std::cref(options_.previewers[t]));
        work(options_.previewers[0]);
        for (std::thread& thread : threads)
            thread.join();
    }

    const fs::path& source_;
    const fs::path& folder_;
    const Options& options_;
    const Collected& collected_;
    LibraryState& state_;
    Result& result_;
    const Progress& progress_;
    // Declared after result_, so the reference is already bound when this records the skips
    // counted before this source.
    const size_t skippedBefore_ = result_.skipped;

    std::mutex reportMutex_, countMutex_;
    // Source-wide counts that only this thread updates, apart from sourceRefused_, which is
    // changed under countMutex_.
    std::atomic<size_t> done_{0}; // materials dealt with, counted from any thread
    size_t imported_ = 0, replaced_ = 0, sourceRefused_ = 0;
    std::vector<Named> named_;
    std::set<std::string> stems_, textureNames_; // folded, of this import
    std::set<std::string> replacing_;             // the stems of the materials this import updates
    std::map<size_t, std::string> textureOf_;     // image -> textures/<name>
    std::vector<NewTexture> newTextures_;
    std::map<size_t, std::vector<std::string>> leftOut_;
    shared::StagingFolder staging_;
};

bool EndsWith(const std::string& text, const std::string& end)
{
    // Only the tail is folded, so end must already be in folded form.
    return text.size() >= end.size() && FoldedName(text.substr(text.size() - end.size())) == end;
}

// A directory is checked for first, so a folder named "x.zip" is read as a texture set; any path
// that is neither a directory nor named .zip is read as glTF.
bool Collect(const fs::path& source, Collected& collected, std::string& error)
{
    std::error_code ec;
    if (fs::is_directory(source, ec))
        return CollectTextureSetFolder(source, collected, error);
    if (EndsWith(source.string(), ".zip"))
        return CollectTextureSetZip(source, collected, error);
    return CollectGltf(source, collected, error);
}

} // namespace

Result ImportIntoLibrary(const std::vector<fs::path>& sources, const fs::path& folder, const Options& options,
                         const Progress& progress)
{
    Result result;
    std::error_code ec;
    // When the folder is not a folder, every source counts as failed and nothing is read.
    if (!fs::is_directory(folder, ec)) {
        std::string message = Quote(folder) + " is not a folder";
        result.failedSources = sources.size();
        result.errors.push_back(message);
        if (progress)
            progress(Event{Event::Kind::Failed, folder, {}, {}, {}, {}, message, false, 0, 0});
        return result;
    }
    // Imports into one folder take turns: each names its files after what the folder holds
    // when it begins. The first to come puts back and clears what a killed one left.
    shared::FolderLock lock;
    std::string error;
    auto waiting = [&] {
        std::fprintf(stderr, "corvane-import: another import into %s is running; waiting for it to end\n",
                     Quote(folder).c_str());
    };
    // waiting prints its note when Take finds another import holding the lock; on failure every
    // source counts as failed.
    if (!lock.Take(folder.string(), kLockFile, waiting, error)) {
        result.failedSources = sources.size();
        result.errors.push_back(error);
        if (progress)
            progress(Event{Event::Kind::Failed, folder, {}, {}, {}, {}, error, false, 0, 0});
        return result;
    }
    std::vector<std::string> left;
    // Recovery runs while the lock is held, so it never touches the staging folder of an import
    // that is still running.
    if (int cleared = shared::StagingFolder::Recover(folder.string(), kStagingLabel, left))
        std::fprintf(stderr, "corvane-import: cleared what %d interrupted import%s left in %s\n", cleared,
                     cleared == 1 ? "" : "s", Quote(folder).c_str());
    for (const std::string& message : left)
        std::fprintf(stderr, "corvane-import: %s\n", message.c_str());
    // Built after recovery so that restored files are seen, and shared by all the sources of this
    // run.
    LibraryState state(folder);
    for (const fs::path& source : sources) {
        Collected collected;
        std::string error;
        // A source that cannot be read counts as failed, and the remaining sources are still
        // imported.
        if (!Collect(source, collected, error)) {
            ++result.failedSources;
            result.errors.push_back(error);
            if (progress)
                progress(Event{Event::Kind::Failed, source, {}, {}, {}, {}, error, false, 0, 0});
            continue;
        }
        SourceImport(source, folder, options, collected, state, result, progress).Run();
    }
    return result;
}

Progress PrintedProgress(FILE* out, FILE* errors)
{
    // Either stream may be null, which silences the events meant for it.
    return [out, errors](const Event& event) {
        // Lines name the source by its file name only; messages for refusals and failures already
        // quote the full path.
        const std::string name = event.source.filename().string();
        switch (event.kind) {
        case Event::Kind::Imported: {
            if (!out)
                return;
            std::fprintf(out, "corvane-import: %s: material %zu of %zu, \"%s\" %s %s\n", name.c_str(), event.done,
                         event.count, event.material.c_str(), event.replaced ? "updated in" : "as",
                         event.file.c_str());
            if (!event.leftOut.empty()) {
                std::string list;
                for (const std::string& item : event.leftOut)
                    list += (list.empty() ? "" : "; ") + item;
                std::fprintf(out, "corvane-import:   not carried over: %s\n", list.c_str());
            }
            break;
        }
        case Event::Kind::Skipped:
            if (out)
                std::fprintf(out, "corvane-import: %s: material %zu of %zu, \"%s\" skipped: it is in the library "
                                  "already as %s (--replace updates it)\n",
                             name.c_str(), event.done, event.count, event.material.c_str(), event.file.c_str());
            break;
        case Event::Kind::Refused:
        case Event::Kind::Failed:
            if (errors)
                std::fprintf(errors, "corvane-import: %s\n", event.message.c_str());
            break;
        case Event::Kind::Done:
            if (out)
                std::fprintf(out, "corvane-import: %s: %s\n", name.c_str(), event.message.c_str());
            break;
        }
        // Flushed after each event so lines appear as they happen even when output goes to a pipe.
        if (out)
            std::fflush(out);
    };
}

} // namespace corvane_import
