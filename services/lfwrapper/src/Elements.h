#pragma once
// The elements a scene is made of: their kinds and, for each type, what an element of it
// holds once made.
#include "Matrix.h"
#include "TextureImage.h"
#include "Arguments.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lf {

// The kinds of elements, one a line as X(Name, name): Kind::Name, and the name that messages
// and the scene text give it. The enumeration, the names, the scene text's kinds and the
// entries LSP_New<Name> are all made from this list.
#define LF_ELEMENT_KINDS(X)                                                                 \
    X(Camera, "camera")                                                                     \
    X(Imager, "imager")                                                                     \
    X(Object, "object")                                                                     \
    X(Material, "material")                                                                 \
    X(Pattern, "pattern")                                                                   \
    X(Light, "light")                                                                       \
    X(Texture, "texture")                                                                   \
    X(Trimmer, "trimmer")                                                                   \
    X(Interface, "interface")                                                               \
    X(Interior, "interior")

enum class Kind {
#define LF_KIND_ENUMERATOR(Name, name) Name,
    LF_ELEMENT_KINDS(LF_KIND_ENUMERATOR)
#undef LF_KIND_ENUMERATOR
};

// Every kind, in the order of the list.
inline constexpr Kind kKinds[] = {
#define LF_KIND_VALUE(Name, name) Kind::Name,
    LF_ELEMENT_KINDS(LF_KIND_VALUE)
#undef LF_KIND_VALUE
};

// "camera", "imager", ...
constexpr const char* KindName(Kind kind)
{
    switch (kind) {
#define LF_KIND_CASE(Name, name)                                                            \
    case Kind::Name:                                                                        \
        return name;
        LF_ELEMENT_KINDS(LF_KIND_CASE)
#undef LF_KIND_CASE
    }
    return "element";
}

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
    bool neutralTone = false;   // "tone" "neutral": colours kept up to a knee (see Tone.h)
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
    ArgList args; // as given, so that the scene can be written out again
    std::vector<size_t> identPositions; // which of args are element identifiers
    ElementData data;
};

} // namespace lf
