#pragma once
// The scene a proxy builds: its elements, the objects put into the scene, the open blocks.
#include "Matrix.h"
#include "Values.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lf {

enum class Kind { Camera, Imager, Object, Material, Pattern, Light, Texture, Trimmer, Interface, Interior };
const char* KindName(Kind kind); // "camera", "imager", ...

// An image in linear light, three floats a texel, rows from the top.
struct TextureImage {
    int width = 0, height = 0;
    std::vector<float> rgb;
    // Bilinear lookup; u wraps around, v is clamped. v = 0 is the top row.
    Vec3 Sample(double u, double v) const;
    size_t Bytes() const { return rgb.size() * sizeof(float); }
};

// How a map's 8-bit values are read: as sRGB-encoded colors (converted to linear light) or
// as linear data (value / 255: normals, metalness and roughness).
enum class ImageEncoding { Srgb, Linear };

// Loads a map for an element being made: path, the argument's name for messages, how its
// values are read. Counted against the scene's texture memory.
using ImageLoader = std::function<std::shared_ptr<const TextureImage>(const std::string& path,
                                                                      const std::string& what, ImageEncoding)>;

class Environment;
struct MetallicRoughness;

struct PointLight {
    Vec3 position; // world space
    Vec3 color;    // intensity per channel
    bool on = false;
};

// "environment": light from every direction, far away (see Environment.h).
struct EnvironmentLight {
    std::shared_ptr<const Environment> environment;
    bool on = false;
};

struct Sphere {
    double radius = 1;
};

// A triangle mesh: points, triangles as triples of point indexes, optional texture
// coordinates (one per point).
struct Mesh {
    Vector3List points;
    IntList triangles;
    Vector2List uvs;
};

struct SurfaceEngine {
    std::vector<uint32_t> surfaces;
    double tolerance[3] = {0.02, 0.1, 0.2};
    double curvature = 0.02;
    uint32_t trimmer = 0;
};

enum class MaterialType { Plastic, Matte, Metal, MetallicRoughness };

struct Material {
    MaterialType type = MaterialType::Matte;
    Vec3 color{0.8, 0.8, 0.8};
    double specular = 0.5;
    double roughness = 0.1;
    std::shared_ptr<const TextureImage> map; // diffuse map, multiplies color
    uint32_t pattern = 0;                    // a pattern element, multiplies color
    uint32_t interface = 0;                  // an interface element: a clear coat on top
    // The inputs of a "metallic-roughness" material (its roughness above is then the
    // highlight's width, alpha = roughness^2).
    std::shared_ptr<const MetallicRoughness> metallicRoughness;
};

struct Pattern { // "checker": squares of two colors in texture space
    Vec3 color1{1, 1, 1}, color2{0, 0, 0};
    double scale = 8; // squares across a unit of texture space
};

struct Texture { // "image"
    std::shared_ptr<const TextureImage> image;
};

struct Trimmer { // "plane": keeps the part of a surface where dot(normal, p) <= offset
    Vec3 normal{0, 0, 1};
    double offset = 0;
};

struct Interface { // "clear-coat": a mirror-like coat with Fresnel reflection
    double ior = 1.5;
};

struct Interior { // "medium": a transparent solid
    double ior = 1.5;
    Vec3 absorption{0, 0, 0}; // per unit of length
    double transparency = 1;
};

struct Pinhole {
    Vec3 eye, aim, up{0, 0, 1}; // world space
    double fov = 55;            // vertical, degrees
    uint32_t imager = 0;        // the imager whose block was open at creation
};

struct TgaSaver {
    std::string file;
};

using ElementData = std::variant<Pinhole, TgaSaver, Sphere, Mesh, SurfaceEngine, Material, Pattern,
                                 PointLight, EnvironmentLight, Texture, Trimmer, Interface, Interior>;

struct Element {
    Kind kind;
    std::string type;
    ArgList args; // as given, for the scene's text form
    std::vector<size_t> identPositions; // which of args are element identifiers
    ElementData data;
};

// An object put into the scene, with what was in force when it was added.
struct Instance {
    uint32_t object = 0;
    uint32_t material = 0; // 0: the default material
    // Added inside a material block whose identifier (material) is not a material: the
    // scene cannot be rendered as meant.
    bool materialMissing = false;
    uint32_t interior = 0;
    Mat4 transform;
    std::vector<uint32_t> lights; // empty: lit by every light that is on
};

class Proxy {
public:
    explicit Proxy(size_t textureBudgetBytes) : textureBudget_(textureBudgetBytes) {}

    uint32_t NewElement(Kind kind, const std::string& type, const ArgList* args);

    void AddObject(uint32_t object);
    void SetLight(uint32_t light, bool on);
    // Imager, Material, Interior, Light blocks. A material block whose identifier is not a
    // material is refused but still opened, so that its End pairs with it; objects added
    // inside it keep the scene from rendering.
    void Begin(Kind kind, uint32_t element);
    void End(Kind kind);
    void TransformBegin(const Mat4& transform);
    void TransformEnd();
    // The indirect light: a uniform ambient radiance from an argument list ("ambient"
    // vector); no list gives 0.1 in each channel. A new scene has 0.02, a faint fill that
    // keeps the side away from the lights from vanishing into the background.
    void Radiosity(const ArgList* args);

    // The element of an identifier if it is of the kind asked for; a Failure otherwise.
    const Element& Get(uint32_t id, Kind kind) const;
    const Element* Find(uint32_t id) const;
    const std::vector<Element>& Elements() const { return elements_; }
    const std::vector<Instance>& Instances() const { return instances_; }
    Vec3 Ambient() const { return ambient_; }
    uint32_t OpenImager() const { return imagers_.empty() ? 0 : imagers_.back(); }

    // Every call that changed the scene, as lines of its text form.
    const std::vector<std::string>& Journal() const { return journal_; }
    void Record(std::string line) { journal_.push_back(std::move(line)); }

private:
    ElementData Parse(Kind kind, const std::string& type, ArgReader& r);
    std::shared_ptr<const TextureImage> LoadImage(const std::string& path, const std::string& what,
                                                  ImageEncoding encoding = ImageEncoding::Srgb);
    const Mat4& Current() const { return transforms_.empty() ? identity_ : transforms_.back(); }

    std::vector<Element> elements_;
    std::vector<Instance> instances_;
    std::vector<uint32_t> imagers_, materials_, interiors_, lights_;
    std::vector<Mat4> transforms_;
    Mat4 identity_;
    Vec3 ambient_{0.02, 0.02, 0.02};
    size_t textureBudget_;
    size_t textureBytes_ = 0;
    std::map<std::pair<std::string, ImageEncoding>, std::shared_ptr<const TextureImage>> images_;
    std::vector<std::string> journal_;
};

} // namespace lf
