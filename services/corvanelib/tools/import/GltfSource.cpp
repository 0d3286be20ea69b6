#include "GltfSource.h"

#include "SourceFiles.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

constexpr int kMaxJsonDepth = 256;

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
    bool leadsOut = false;
    if (!ReadInsideFolder(context->baseDir, uri, bytes, error, &leadsOut)) {
        if (context->refusal.empty())
            context->refusal = leadsOut ? "refers to \"" + uri + "\", which " + error.substr(error.find("\" ") + 2)
                                        : "refers to " + error;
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

} // namespace

bool LoadSource(const fs::path& source, Source& loaded, std::string& error)
{
    tinygltf::Model& model = loaded.model;
    LoadContext context;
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
    loaded.imageBytes = std::move(context.imageBytes);
    return true;
}

} // namespace corvane_import
