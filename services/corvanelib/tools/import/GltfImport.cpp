#include "GltfImport.h"

#include "DisplayColor.h"
#include "LfImageLayout.h"

#include <tiny_gltf.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

constexpr int kMaxImageSide = 16384;
constexpr int kMaxJsonDepth = 256;

std::string Quote(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

// A file read whole, refused when it is not a regular file or larger than the limit.
bool ReadSourceFile(const fs::path& path, std::string& bytes, std::string& error)
{
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = Quote(path) + " does not exist";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = Quote(path) + " is not a file";
        return false;
    }
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = Quote(path) + " cannot be read (" + ec.message() + ")";
        return false;
    }
    if (size > kMaxSourceBytes) {
        error = Quote(path) + " is " + std::to_string(size >> 20) + " MB; files over " +
                std::to_string(kMaxSourceBytes >> 20) + " MB are not imported";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.resize(static_cast<size_t>(size));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.gcount() != static_cast<std::streamsize>(size)) {
        error = Quote(path) + " cannot be read";
        return false;
    }
    return true;
}

// How deeply the JSON text nests its arrays and objects (strings skipped): the parser
// recurses, so a file of a million brackets is refused before it is parsed.
int JsonDepth(std::string_view json)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

uint32_t LittleEndian32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// The JSON of a GLB file, with its layout checked: a 12-byte header whose length is the
// file's, then chunks that each lie inside the file.
bool GlbJson(const std::string& bytes, std::string_view& json, std::string& error)
{
    if (bytes.size() < 20) {
        error = "is truncated: shorter than a GLB header";
        return false;
    }
    if (LittleEndian32(bytes, 4) != 2) {
        error = "is a GLB file of version " + std::to_string(LittleEndian32(bytes, 4)) + "; version 2 is read";
        return false;
    }
    if (LittleEndian32(bytes, 8) != bytes.size()) {
        error = "is truncated: its header announces " + std::to_string(LittleEndian32(bytes, 8)) +
                " bytes and the file holds " + std::to_string(bytes.size());
        return false;
    }
    for (size_t at = 12; at < bytes.size();) {
        if (bytes.size() - at < 8) {
            error = "is truncated: a chunk header is cut short";
            return false;
        }
        uint32_t length = LittleEndian32(bytes, at);
        if (length > bytes.size() - at - 8) {
            error = "is truncated: a chunk claims " + std::to_string(length) + " bytes, more than the file holds";
            return false;
        }
        if (at == 12) {
            if (bytes.compare(at + 4, 4, "JSON") != 0) {
                error = "is not a GLB file: its first chunk is not JSON";
                return false;
            }
            json = std::string_view(bytes).substr(at + 8, length);
        }
        at += 8 + length;
    }
    return true;
}

// Whether a URI that a glTF file names stays inside its folder: a relative path without
// ".." and without a scheme. data: URIs are decoded by the loader and never come here.
bool UriStaysInside(const std::string& uri)
{
    if (uri.empty() || uri[0] == '/' || uri[0] == '\\' || uri.find('\\') != std::string::npos)
        return false;
    size_t colon = uri.find(':'), slash = uri.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return false; // a scheme (http:, file:, C:)
    for (const auto& part : fs::path(uri))
        if (part == "..")
            return false;
    return true;
}

// What the loader gets for reading files and images: external files only inside the
// source's folder and within the size limit, images kept as their bytes, untouched.
struct LoadContext {
    std::string baseDir;
    tinygltf::Model* model = nullptr;
    std::map<int, std::string> imageBytes;
    std::string refusal; // the first refused URI, said in its own words
};

std::string UriOf(const LoadContext& context, const std::string& path)
{
    if (path.size() > context.baseDir.size() && path.compare(0, context.baseDir.size(), context.baseDir) == 0)
        return path.substr(context.baseDir.size() + (path[context.baseDir.size()] == '/' ? 1 : 0));
    return path;
}

bool FileExistsInside(const std::string& path, void* user)
{
    auto* context = static_cast<LoadContext*>(user);
    if (!UriStaysInside(UriOf(*context, path)))
        return true; // so that the read names the refusal
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string ExpandNothing(const std::string& path, void*)
{
    return path;
}

bool ReadFileInside(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    auto* context = static_cast<LoadContext*>(user);
    std::string uri = UriOf(*context, path);
    if (!UriStaysInside(uri)) {
        std::string why = "refers to \"" + uri + "\", which is not a file inside its folder (paths leading out, "
                          "absolute paths and URIs with a scheme are refused)";
        if (context->refusal.empty())
            context->refusal = why;
        *err += why + "\n";
        return false;
    }
    std::string bytes, error;
    if (!ReadSourceFile(path, bytes, error)) {
        if (context->refusal.empty())
            context->refusal = "refers to " + error;
        *err += error + "\n";
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

bool WriteNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    *err += "writing is not done here\n";
    return false;
}

// Keeps an image's bytes as they are (they are copied, not decoded, into the library). An
// image in a buffer view is taken only when the view lies inside its buffer.
bool KeepImageBytes(tinygltf::Image* image, int index, std::string* err, std::string*, int, int,
                    const unsigned char* bytes, int size, void* user)
{
    auto* context = static_cast<LoadContext*>(user);
    if (image->bufferView >= 0) {
        const auto& views = context->model->bufferViews;
        const auto& buffers = context->model->buffers;
        const auto& view = views.at(static_cast<size_t>(image->bufferView));
        size_t available = buffers.at(static_cast<size_t>(view.buffer)).data.size();
        if (view.byteOffset > available || view.byteLength > available - view.byteOffset) {
            std::string why = "has an image (" + std::to_string(index) + ") in a buffer view that reaches past " +
                              "the end of its buffer: the buffer is shorter than its views";
            if (context->refusal.empty())
                context->refusal = why;
            *err += why + "\n";
            return false;
        }
    }
    if (size <= 0) {
        *err += "image " + std::to_string(index) + " is empty\n";
        return false;
    }
    context->imageBytes[index].assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    return true;
}

bool LoadModel(const fs::path& source, tinygltf::Model& model, LoadContext& context, std::string& error)
{
    std::string bytes;
    if (!ReadSourceFile(source, bytes, error))
        return false;
    bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
    std::string_view json = bytes;
    if (binary && !GlbJson(bytes, json, error))
        return false;
    if (JsonDepth(json) > kMaxJsonDepth) {
        error = "nests its JSON more than " + std::to_string(kMaxJsonDepth) + " levels deep";
        return false;
    }
    tinygltf::TinyGLTF loader;
    context.baseDir = source.parent_path().empty() ? "." : source.parent_path().string();
    context.model = &model;
    loader.SetFsCallbacks({FileExistsInside, ExpandNothing, ReadFileInside, WriteNothing, &context});
    loader.SetImageLoader(KeepImageBytes, &context);
    std::string err, warn;
    bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<unsigned>(bytes.size()), context.baseDir)
                     : loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()),
                                                  context.baseDir);
    if (!ok) {
        if (!context.refusal.empty()) {
            error = context.refusal;
        } else {
            while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
                err.pop_back();
            std::replace(err.begin(), err.end(), '\n', ';');
            error = "is not a glTF 2.0 file that can be read (" + (err.empty() ? std::string("no reason given") : err) + ")";
        }
        return false;
    }
    if (!context.refusal.empty()) { // the loader goes on past files it could not read
        error = context.refusal;
        return false;
    }
    return true;
}

// ---- Naming ----------------------------------------------------------------------------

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

// ---- Values ----------------------------------------------------------------------------

std::string Number(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

double Clamp01(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

double Factor(const std::vector<double>& values, size_t i, double fallback)
{
    return i < values.size() && std::isfinite(values[i]) ? values[i] : fallback;
}

// A few words for a display color, for people skimming the palette.
std::string ColorWords(const std::array<double, 3>& display, bool metal)
{
    double high = std::max({display[0], display[1], display[2]}), low = std::min({display[0], display[1], display[2]});
    double chroma = high - low;
    std::string words;
    if (chroma < 0.08) {
        words = high > 0.9 ? "white" : high > 0.65 ? "light grey" : high > 0.35 ? "grey" : high > 0.12 ? "dark grey" : "black";
    } else {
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
        words = std::string(high < 0.4 ? "dark " : high > 0.85 && low > 0.5 ? "pale " : "") + name;
    }
    return words + (metal ? " metal" : "");
}

// ---- Textures ----------------------------------------------------------------------------

struct Texture {
    std::string bytes;
    std::string extension; // ".png" or ".jpg"
    std::string relative;  // textures/<stem><extension>, once named
};

bool CheckImage(const std::string& bytes, int index, std::string& extension, std::string& error)
{
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
    if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0)
        extension = ".png";
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF", 3) == 0)
        extension = ".jpg";
    else {
        error = "has an image (" + std::to_string(index) + ") that is neither PNG nor JPEG";
        return false;
    }
    // The decoder trusts an image's layout: checked first, as the renderer checks it.
    auto inflate = [](char* out, int room, const char* in, int size, bool headerless) {
        return headerless ? stbi_zlib_decode_noheader_buffer(out, room, in, size)
                          : stbi_zlib_decode_buffer(out, room, in, size);
    };
    if (std::string fault = extension == ".png" ? lfwrapper::PngDataFault(bytes, inflate) : lfwrapper::JpegDataFault(bytes);
        !fault.empty()) {
        error = "has an image (" + std::to_string(index) + ") that " + fault;
        return false;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &n) || w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        error = "has an image (" + std::to_string(index) + ") that does not decode" +
                (w > kMaxImageSide || h > kMaxImageSide ? std::string(" (sides of 1 to 16384 pixels are taken)") : "");
        return false;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &n, 0), stbi_image_free);
    if (!pixels) {
        error = "has an image (" + std::to_string(index) + ") that does not decode (" + stbi_failure_reason() + ")";
        return false;
    }
    return true;
}

// ---- Materials ---------------------------------------------------------------------------

struct Plan {
    std::string name;
    std::string stem;
    std::string text; // the material file, written once its textures are named
    std::vector<std::string> leftOut;
};

struct TextureUse {
    int image = -1;
    const char* argument;
    const char* words;
};

// The image a texture reference reaches, or -1; what is lost on the way goes to leftOut.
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
    if (texture.sampler >= 0 && static_cast<size_t>(texture.sampler) < model.samplers.size()) {
        const tinygltf::Sampler& s = model.samplers[static_cast<size_t>(texture.sampler)];
        if ((s.wrapS != -1 && s.wrapS != TINYGLTF_TEXTURE_WRAP_REPEAT) ||
            (s.wrapT != -1 && s.wrapT != TINYGLTF_TEXTURE_WRAP_REPEAT))
            leftOut.push_back(std::string(what) + "'s clamped or mirrored wrapping (maps repeat)");
    }
    return image;
}

struct UvTransform {
    double offset[2] = {0, 0};
    double rotation = 0;
    double scale[2] = {1, 1};
    bool present = false;
};

UvTransform TransformOf(const tinygltf::ExtensionMap& extensions)
{
    UvTransform t;
    auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end() || !it->second.IsObject())
        return t;
    const tinygltf::Value& v = it->second;
    t.present = true;
    auto pair = [&](const char* key, double out[2]) {
        if (v.Has(key) && v.Get(key).IsArray() && v.Get(key).ArrayLen() == 2)
            for (int i = 0; i < 2; ++i)
                if (v.Get(key).Get(i).IsNumber())
                    out[i] = v.Get(key).Get(i).GetNumberAsDouble();
    };
    pair("offset", t.offset);
    pair("scale", t.scale);
    if (v.Has("rotation") && v.Get("rotation").IsNumber())
        t.rotation = v.Get("rotation").GetNumberAsDouble();
    return t;
}

bool SameTransform(const UvTransform& a, const UvTransform& b)
{
    return a.offset[0] == b.offset[0] && a.offset[1] == b.offset[1] && a.rotation == b.rotation &&
           a.scale[0] == b.scale[0] && a.scale[1] == b.scale[1];
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The material file's text; texture paths come from the textures' names.
std::string MaterialText(const tinygltf::Material& m, const std::string& name, const std::string& stem,
                         const std::vector<std::pair<const char*, std::string>>& maps, const UvTransform& uv,
                         std::vector<std::string>& leftOut)
{
    const auto& pbr = m.pbrMetallicRoughness;
    std::array<double, 3> display;
    for (size_t i = 0; i < 3; ++i)
        display[i] = corvane::LinearToDisplay(Clamp01(Factor(pbr.baseColorFactor, i, 1.0)));
    double opacity = Clamp01(Factor(pbr.baseColorFactor, 3, 1.0));
    double metallic = Clamp01(std::isfinite(pbr.metallicFactor) ? pbr.metallicFactor : 1.0);
    double roughness = Clamp01(std::isfinite(pbr.roughnessFactor) ? pbr.roughnessFactor : 1.0);

    std::string words;
    for (const auto& [argument, path] : maps) {
        std::string word = std::string(argument).substr(0, std::string(argument).size() - 4); // less "-map"
        std::replace(word.begin(), word.end(), '-', ' ');
        words += (words.empty() ? "" : ", ") + word;
    }
    std::ostringstream out;
    out << "# Imported from glTF.\n"
        << "corvane-material 1\n"
        << "name: " << name << "\n"
        << "preview: previews/" << stem << ".png\n"
        << "rough-color: " << ColorWords(display, metallic >= 0.5) << "\n"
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
    for (const auto& [argument, path] : maps)
        out << "  " << argument << ": " << path << "\n";
    bool normalMap = std::any_of(maps.begin(), maps.end(), [](const auto& map) { return std::string(map.first) == "normal-map"; });
    if (normalMap && m.normalTexture.scale != 1 && std::isfinite(m.normalTexture.scale))
        out << "  normal-scale: " << Number(m.normalTexture.scale) << "\n";
    std::array<double, 3> emission{};
    for (size_t i = 0; i < 3; ++i)
        emission[i] = std::max(0.0, Factor(m.emissiveFactor, i, 0.0));
    auto strength = m.extensions.find("KHR_materials_emissive_strength");
    if (strength != m.extensions.end() && strength->second.Has("emissiveStrength") &&
        strength->second.Get("emissiveStrength").IsNumber()) {
        double s = strength->second.Get("emissiveStrength").GetNumberAsDouble();
        for (double& e : emission)
            e *= std::isfinite(s) && s >= 0 ? std::min(s, 1e6) : 1.0;
    }
    if (emission[0] > 0 || emission[1] > 0 || emission[2] > 0)
        out << "  emission: " << Number(emission[0]) << " " << Number(emission[1]) << " " << Number(emission[2]) << "\n";
    if (m.alphaMode == "MASK")
        out << "  alpha-mode: mask\n  alpha-cutoff: " << Number(Clamp01(m.alphaCutoff)) << "\n";
    else if (m.alphaMode == "BLEND")
        out << "  alpha-mode: blend\n";
    else if (!m.alphaMode.empty() && m.alphaMode != "OPAQUE")
        leftOut.push_back("the alpha mode \"" + OneLine(m.alphaMode) + "\" (taken as opaque)");
    if (m.doubleSided)
        out << "  double-sided: 1\n";
    if (uv.present) {
        out << "  map-offset: " << Number(uv.offset[0]) << " " << Number(uv.offset[1]) << " 0\n";
        if (uv.rotation != 0)
            out << "  map-rotation: " << Number(uv.rotation) << "\n";
        out << "  map-scale: " << Number(uv.scale[0]) << " " << Number(uv.scale[1]) << " 1\n";
    }
    return out.str();
}

// ---- Writing -----------------------------------------------------------------------------

// A folder inside the library made for this import, removed with what it holds unless the
// import completes.
class Staging {
public:
    bool Make(const fs::path& folder, std::string& error)
    {
        std::string pattern = (folder / ".corvane-import-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            error = "cannot make a folder in " + Quote(folder) + " (" + std::strerror(errno) + ")";
            return false;
        }
        path_ = pattern;
        std::error_code ec;
        fs::create_directory(path_ / "textures", ec);
        fs::create_directory(path_ / "previews", ec);
        return true;
    }
    ~Staging()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

bool WriteNew(const fs::path& path, const std::string& bytes, std::string& error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + Quote(path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + Quote(path) + " (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        error = "cannot write " + Quote(path) + " (" + std::strerror(errno) + ")";
    return ok;
}

// A folder of the library that the import writes into: made when missing, and refused
// when it is a link or a file, so nothing lands outside the library.
bool RealFolder(const fs::path& path, std::string& error)
{
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
            status = fs::symlink_status(path, ec);
    }
    if (status.type() != fs::file_type::directory) {
        error = Quote(path) + " is not a folder (a link or a file stands there)";
        return false;
    }
    return true;
}

// Moves a finished file into the library; an existing file of that name is replaced only
// when asked to, and otherwise the move fails.
bool MoveIntoPlace(const fs::path& from, const fs::path& to, bool replace, std::string& error)
{
    int r = replace ? ::rename(from.c_str(), to.c_str())
                    : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0) {
        error = "cannot move " + Quote(to) + " into place (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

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
    tinygltf::Model model;
    LoadContext context;
    std::string why;
    if (!LoadModel(source, model, context, why))
        return why.rfind('"', 0) == 0 ? (error = why, false) : fail(why);
    if (model.materials.empty())
        return fail("holds no material");

    std::error_code ec;
    if (!fs::is_directory(options.folder, ec)) {
        error = Quote(options.folder) + " is not a folder";
        return false;
    }
    if (!RealFolder(options.folder / "textures", error) || !RealFolder(options.folder / "previews", error))
        return false;

    // Names first: files of the folder are kept unless replacing, names of this import unique.
    std::set<std::string> stems, textureStems;
    std::map<int, Texture> textures; // by image
    std::vector<Plan> plans;
    std::string sourceStem = SafeFileStem(source.stem().string());
    if (sourceStem.empty())
        sourceStem = "material";
    for (size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& m = model.materials[i];
        Plan plan;
        plan.name = OneLine(m.name);
        std::string wanted = SafeFileStem(plan.name);
        if (plan.name.empty() || wanted.empty()) {
            wanted = sourceStem + "-" + std::to_string(i);
            if (plan.name.empty())
                plan.name = OneLine(source.stem().string()) + " " + std::to_string(i);
        }
        plan.stem = UniqueStem(wanted, [&](const std::string& s) {
            return stems.count(s) || (!options.replace && (Taken(options.folder / (s + ".cvmat")) ||
                                                           Taken(options.folder / "previews" / (s + ".png"))));
        });
        stems.insert(plan.stem);

        const auto& pbr = m.pbrMetallicRoughness;
        std::vector<TextureUse> uses = {
            {ImageOf(model, pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, "the base color map", plan.leftOut),
             "base-map", "base"},
            {ImageOf(model, pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord,
                     "the metal and roughness map", plan.leftOut),
             "metal-rough-map", "metal-rough"},
            {ImageOf(model, m.normalTexture.index, m.normalTexture.texCoord, "the normal map", plan.leftOut), "normal-map",
             "normal"},
            {ImageOf(model, m.emissiveTexture.index, m.emissiveTexture.texCoord, "the emission map", plan.leftOut),
             "emission-map", "emission"},
        };
        if (m.occlusionTexture.index >= 0)
            plan.leftOut.push_back("the occlusion map (the renderer computes its own shadowing)");
        for (const auto& [extension, value] : m.extensions)
            if (extension != "KHR_materials_emissive_strength")
                plan.leftOut.push_back("the extension " + OneLine(extension));
        if (!m.extras.Keys().empty())
            plan.leftOut.push_back("the extras");

        // One texture transform for all maps: the base color map's, else the first map's.
        const tinygltf::ExtensionMap* transforms[] = {&pbr.baseColorTexture.extensions,
                                                       &pbr.metallicRoughnessTexture.extensions,
                                                       &m.normalTexture.extensions, &m.emissiveTexture.extensions};
        UvTransform uv;
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k].image < 0)
                continue;
            UvTransform t = TransformOf(*transforms[k]);
            if (!uv.present)
                uv = t;
            else if (t.present && !SameTransform(t, uv))
                plan.leftOut.push_back(std::string("the own texture transform of the ") + uses[k].words +
                                       " map (one transform serves every map)");
        }

        std::vector<std::pair<const char*, std::string>> maps;
        for (const TextureUse& use : uses) {
            if (use.image < 0)
                continue;
            auto found = textures.find(use.image);
            if (found == textures.end()) {
                auto bytes = context.imageBytes.find(use.image);
                if (bytes == context.imageBytes.end()) {
                    const std::string& uri = model.images[static_cast<size_t>(use.image)].uri;
                    return fail("has an image (" + std::to_string(use.image) + ") that could not be read" +
                                (uri.empty() || uri.rfind("data:", 0) == 0 ? std::string()
                                                                          : " (\"" + OneLine(uri) + "\" is not beside it)"));
                }
                Texture texture;
                texture.bytes = bytes->second;
                if (!CheckImage(texture.bytes, use.image, texture.extension, why))
                    return fail(why);
                const tinygltf::Image& image = model.images[static_cast<size_t>(use.image)];
                std::string wantedTexture = SafeFileStem(image.name);
                if (wantedTexture.empty() && !image.uri.empty() && image.uri.rfind("data:", 0) != 0)
                    wantedTexture = SafeFileStem(fs::path(image.uri).stem().string());
                if (wantedTexture.empty())
                    wantedTexture = plan.stem + "-" + use.words;
                std::string extension = texture.extension;
                std::string stem = UniqueStem(wantedTexture, [&](const std::string& s) {
                    return textureStems.count(s + extension) ||
                           (!options.replace && Taken(options.folder / "textures" / (s + extension)));
                });
                textureStems.insert(stem + extension);
                texture.relative = "textures/" + stem + extension;
                found = textures.emplace(use.image, std::move(texture)).first;
            }
            maps.emplace_back(use.argument, found->second.relative);
        }
        plan.text = MaterialText(m, plan.name, plan.stem, maps, uv, plan.leftOut);
        plans.push_back(std::move(plan));
    }

    // Everything is made in the staging folder, then moved into the library.
    Staging staging;
    if (!staging.Make(options.folder, error))
        return false;
    for (const auto& [image, texture] : textures)
        if (!WriteNew(staging.Path() / texture.relative, texture.bytes, error))
            return false;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Plan& plan = plans[i];
        if (options.progress) {
            std::fprintf(options.progress, "corvane-import: %s: material %zu of %zu, \"%s\" as %s.cvmat\n",
                         source.filename().c_str(), i + 1, plans.size(), plan.name.c_str(), plan.stem.c_str());
            if (!plan.leftOut.empty()) {
                std::string list;
                for (const std::string& item : plan.leftOut)
                    list += (list.empty() ? "" : "; ") + item;
                std::fprintf(options.progress, "corvane-import:   not carried over: %s\n", list.c_str());
            }
            std::fflush(options.progress);
        }
        fs::path file = staging.Path() / (plan.stem + ".cvmat");
        if (!WriteNew(file, plan.text, error))
            return false;
        if (options.preview &&
            !options.preview(file, staging.Path() / "previews" / (plan.stem + ".png"), why))
            return fail("material \"" + plan.name + "\": its preview could not be made (" + why + ")");
    }
    for (const auto& [image, texture] : textures)
        if (!MoveIntoPlace(staging.Path() / texture.relative, options.folder / texture.relative, options.replace, error))
            return false;
    for (const Plan& plan : plans) {
        std::string preview = "previews/" + plan.stem + ".png";
        if (options.preview &&
            !MoveIntoPlace(staging.Path() / preview, options.folder / preview, options.replace, error))
            return false;
        if (!MoveIntoPlace(staging.Path() / (plan.stem + ".cvmat"), options.folder / (plan.stem + ".cvmat"),
                           options.replace, error))
            return false;
    }
    return true;
}

} // namespace corvane_import
