/*
 * Builds a glTF model with one sphere per material file and writes it as .glb or .gltf.
 * ExportMaterials checks the output name, puts one sphere's geometry into the single buffer
 * through AddSphere, then for each file loads the material, gets its renderer arguments, converts
 * them with ToGltf and adds a mesh and a node placed along x. Textures come from a closure that
 * keeps one texture per image path, embedding the bytes in the buffer for .glb or queuing side
 * files for .gltf. The buffer, model and texture table are shared by every material; files are
 * written only after the whole model is built.
 */
#include "GltfExport.h"

#include "ExportMaterial.h"
#include "Library.h"
#include "RenderArguments.h"
#include "SafeWrite.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>

namespace corvane_export {

namespace fs = std::filesystem;

namespace {

// The sphere: radius 1, its rings and segments.
constexpr int kSegments = 48;
// The sphere has radius 1, so with spacing 2.5 neighbouring spheres leave a gap of 0.5.
constexpr int kRings = 24;
constexpr double kSpacing = 2.5;
// Images larger than this are refused unread.
constexpr std::size_t kMaxImageBytes = std::size_t(256) << 20;

// Pads to a multiple of 4 so each later view starts aligned; the view's length stays the unpadded
// size, e.g. a 1001-byte image takes 1004 bytes of buffer.
void Append(std::vector<unsigned char>& buffer, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    while (buffer.size() % 4) buffer.push_back(0);
}

// Every view lies in buffer 0; images pass target 0, meaning no target.
int View(tinygltf::Model& model, std::size_t offset, std::size_t length, int target) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size()) - 1;
}

int Accessor(tinygltf::Model& model, int view, int componentType, int type, std::size_t count,
             std::vector<double> min = {}, std::vector<double> max = {}) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    a.minValues = std::move(min);
    a.maxValues = std::move(max);
    model.accessors.push_back(a);
    return int(model.accessors.size()) - 1;
}

// Accessor indices are shared by every material's mesh.
struct Sphere {
    int position, normal, uv, indices;
    std::function<int()> tangents; // made when first asked for
};

Sphere AddSphere(tinygltf::Model& model, std::vector<unsigned char>& buffer) {
    std::vector<float> position, normal, uv, tangent;
    // The grid has (24+1)*(48+1) = 1225 vertices, which fits 16-bit indices. The seam column s=48
    // repeats s=0 with u=1 so textures wrap without a stretched strip, and each pole row repeats
    // its point once per segment.
    for (int r = 0; r <= kRings; ++r) {
        const double theta = std::numbers::pi * r / kRings; // from the top
        for (int s = 0; s <= kSegments; ++s) {
            const double phi = 2 * std::numbers::pi * s / kSegments;
            // On a unit sphere the position equals the normal; y is up, with theta 0 at the top.
            const float n[3] = {float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                                float(-std::sin(theta) * std::sin(phi))};
            position.insert(position.end(), n, n + 3);
            normal.insert(normal.end(), n, n + 3);
            uv.push_back(float(s) / kSegments);
            uv.push_back(float(r) / kRings);
            // Along the growing u: the direction of phi.
            const float t[4] = {float(-std::sin(phi)), 0.0f, float(-std::cos(phi)), 1.0f};
            tangent.insert(tangent.end(), t, t + 4);
        }
    }
    std::vector<uint16_t> indices;
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            // a is the vertex at row r and segment s, and b is the same segment one row down.
            const uint16_t a = uint16_t(r * (kSegments + 1) + s), b = uint16_t(a + kSegments + 1);
            // Row 0 is the north pole, where a and a+1 coincide, so that triangle would be
            // degenerate and is skipped; the last ring skips its second triangle for the south
            // pole. This gives 48+48+22*96 = 2208 triangles.
            if (r > 0) indices.insert(indices.end(), {a, b, uint16_t(a + 1)});
            if (r < kRings - 1) indices.insert(indices.end(), {uint16_t(a + 1), b, uint16_t(b + 1)});
        }
    const std::size_t vertices = position.size() / 3;
    const auto add = [&](const auto& data, int target) {
        const std::size_t offset = buffer.size();
        Append(buffer, data.data(), data.size() * sizeof(data[0]));
        return View(model, offset, data.size() * sizeof(data[0]), target);
    };
    Sphere sphere;
    // glTF requires min and max on POSITION accessors; the unit sphere's bounds are ±1.
    sphere.position = Accessor(model, add(position, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_COMPONENT_TYPE_FLOAT,
                               TINYGLTF_TYPE_VEC3, vertices, {-1, -1, -1}, {1, 1, 1});
    sphere.normal = Accessor(model, add(normal, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_COMPONENT_TYPE_FLOAT,
                             TINYGLTF_TYPE_VEC3, vertices);
    sphere.uv = Accessor(model, add(uv, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_COMPONENT_TYPE_FLOAT,
                         TINYGLTF_TYPE_VEC2, vertices);
    // Tangents only when a normal map needs them: an accessor no primitive uses is noise.
    sphere.tangents = [&model, &buffer, tangent = std::move(tangent), vertices, index = -1]() mutable {
        if (index < 0) {
            const std::size_t offset = buffer.size();
            Append(buffer, tangent.data(), tangent.size() * sizeof(float));
            index = Accessor(model, View(model, offset, tangent.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                             TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vertices);
        }
        return index;
    };
    sphere.indices = Accessor(model, add(indices, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                              TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, indices.size());
    return sphere;
}

// PNG and JPEG go as they are; other images the toolkit reads are made PNG.
bool ImageBytes(const std::string& path, std::string& bytes, std::string& mime, std::string& error) {
    if (!corvane::ReadTextFile(path, kMaxImageBytes, bytes, error)) return false;
    // These are the PNG and JPEG file signatures; a file shorter than a signature compares unequal
    // and falls through to decoding.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        mime = "image/png";
        return true;
    }
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) {
        mime = "image/jpeg";
        return true;
    }
    // Other formats go through the toolkit's image decoders, which is why main creates the
    // application object.
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), qsizetype(bytes.size()))) {
        error = path + " is not an image glTF can hold (PNG or JPEG) and does not decode";
        return false;
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) {
        error = "cannot make " + path + " a PNG image";
        return false;
    }
    // The bytes are replaced by the PNG encoding.
    bytes.assign(png.constData(), std::size_t(png.size()));
    mime = "image/png";
    return true;
}

} // namespace

bool ExportMaterials(const std::vector<fs::path>& materials, const fs::path& out, const Options& options,
                     std::string& error) {
    // The extension is compared case-insensitively, so "OUT.GLB" is accepted.
    std::string extension = out.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".glb" && extension != ".gltf") {
        error = out.string() + ": the file to write ends in .glb or .gltf";
        return false;
    }
    const bool binary = extension == ".glb";
    if (materials.empty()) {
        error = "no material to export";
        return false;
    }
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "corvane-export";
    std::vector<unsigned char> buffer;
    const Sphere sphere = AddSphere(model, buffer);
    // Every texture uses this sampler 0.
    model.samplers.push_back(tinygltf::Sampler{}); // repeat, as the renderer's maps do
    // Keyed by the path ToGltf passes, so the same image used by several materials becomes one
    // image and one texture.
    std::map<std::string, int> textures; // image path -> texture
    std::vector<std::pair<std::string, std::string>> beside; // image file name, bytes (.gltf)
    std::vector<std::string> problems;
    // The stem names the side files, e.g. "scene.gltf" gives "scene-0.png".
    const std::string stem = out.stem().string();

    for (std::size_t i = 0; i < materials.size(); ++i) {
        corvane::Library library;
        library.path = corvane::AbsolutePath(materials[i].string());
        // The loader's error is passed on as it is; the first failing file ends the export before
        // anything is written.
        if (!corvane::LoadMaterialFile(library.path, library.material, error)) return false;
        std::vector<corvane::RendererArgument> arguments;
        std::vector<std::string> notes;
        if (!corvane::RendererArguments(library, arguments, error, notes)) {
            error = library.path + ": " + error;
            return false;
        }
        // The reason for a refused image goes to this material's notes; since only successes are
        // cached, a refused path is retried each time it is asked for.
        const TextureOf texture = [&](const std::string& path) -> int {
            if (const auto it = textures.find(path); it != textures.end()) return it->second;
            std::string bytes, mime, why;
            if (!ImageBytes(path, bytes, mime, why)) {
                notes.push_back(why + "; left out");
                return -1;
            }
            tinygltf::Image image;
            image.name = fs::path(path).stem().string();
            image.mimeType = mime;
            if (binary) {
                const std::size_t offset = buffer.size();
                Append(buffer, bytes.data(), bytes.size());
                image.bufferView = View(model, offset, bytes.size(), 0);
            } else {
                // The number is the image count before the push, so names follow image order: a
                // second image that is JPEG becomes "scene-1.jpg".
                image.uri = stem + "-" + std::to_string(model.images.size()) + (mime == "image/png" ? ".png" : ".jpg");
                beside.emplace_back(image.uri, std::move(bytes));
            }
            model.images.push_back(image);
            tinygltf::Texture t;
            t.sampler = 0;
            t.source = int(model.images.size()) - 1;
            model.textures.push_back(t);
            return textures[path] = int(model.textures.size()) - 1;
        };
        ExportedMaterial exported = ToGltf(library.material.name, library.material.renderKind, arguments, texture);
        // The model's extensionsUsed becomes the union over all materials.
        for (const std::string& e : exported.extensions)
            if (std::find(model.extensionsUsed.begin(), model.extensionsUsed.end(), e) == model.extensionsUsed.end())
                model.extensionsUsed.push_back(e);
        model.materials.push_back(std::move(exported.material));

        tinygltf::Primitive primitive;
        primitive.attributes = {{"POSITION", sphere.position}, {"NORMAL", sphere.normal}};
        // Texture coordinates and tangents are attached only when the material needs them;
        // tangents() makes their accessor on first use.
        if (exported.mapped) primitive.attributes["TEXCOORD_0"] = sphere.uv;
        if (exported.normalMapped) primitive.attributes["TANGENT"] = sphere.tangents();
        primitive.indices = sphere.indices;
        primitive.material = int(model.materials.size()) - 1;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        tinygltf::Mesh mesh;
        mesh.name = library.material.name;
        mesh.primitives.push_back(primitive);
        model.meshes.push_back(mesh);
        tinygltf::Node node;
        node.name = library.material.name;
        node.mesh = int(model.meshes.size()) - 1;
        // Nodes are placed at x = 0, 2.5, 5, ... in argument order.
        node.translation = {kSpacing * double(i), 0, 0};
        model.nodes.push_back(node);

        // Notes from RendererArguments come first, then ToGltf's; nothing is printed when progress
        // is null.
        if (options.progress) {
            std::fprintf(options.progress, "exported \"%s\" (%s)\n", library.material.name.c_str(),
                         fs::path(library.path).filename().c_str());
            for (const std::string& note : exported.notes) notes.push_back(note);
            for (const std::string& note : notes)
                std::fprintf(options.progress, "  \"%s\": %s\n", library.material.name.c_str(), note.c_str());
        }
    }
    tinygltf::Scene scene;
    // Every node is a root of the one default scene.
    for (int n = 0; n < int(model.nodes.size()); ++n) scene.nodes.push_back(n);
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    // The single buffer lands at index 0, as View assumes.
    tinygltf::Buffer data;
    data.data = std::move(buffer);
    model.buffers.push_back(std::move(data));

    tinygltf::TinyGLTF writer;
    // With no image writer, tinygltf neither writes nor re-encodes images; .gltf side files are
    // written below.
    writer.SetImageWriter(nullptr, nullptr); // images are the buffer's or files of ours
    std::ostringstream text;
    // The third argument pretty-prints the .gltf text; the fourth makes a binary .glb.
    if (!writer.WriteGltfSceneToStream(&model, text, !binary, binary)) {
        error = "cannot make the glTF text of " + out.string();
        return false;
    }
    // Side files go beside the output, because their uri is a bare file name.
    const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    for (const auto& [name, bytes] : beside)
        if (!shared::WriteFileReplacing((folder / name).string(), bytes, error)) return false;
    // The main file is written last, after all the images it names.
    return shared::WriteFileReplacing(out.string(), text.str(), error);
}

} // namespace corvane_export
