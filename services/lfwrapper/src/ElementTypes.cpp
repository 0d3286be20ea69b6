/*
 * Turns a kind, a type name and named arguments into an element's data: CreateElement finds the
 * pair in a fixed table and calls its creator. Each creator loops over the arguments by name
 * through the ArgReader and sends any name it does not take to Unknown. After the loop it checks
 * the required names with Require and then the rules that join several arguments, throwing a
 * Failure whose text starts with the reader's What(). Creators that place things in space map
 * their inputs through the context's current transform, and those that name other elements check
 * them through Get, which fails on a wrong kind.
 */
#include "ElementTypes.h"

#include "Environment.h"
#include "MetallicRoughness.h"

#include <algorithm>
#include <cmath>

namespace lf {

// Reads the current argument as a vector and refuses it if any component is below zero; this
// function sets no upper bound, so a color of (5, 5, 5) is kept as given.
Vec3 NonNegativeColor(ArgReader& r)
{
    Vec3 c = r.Vector();
    if (c.x < 0 || c.y < 0 || c.z < 0)
        throw Failure(r.What() + ": a color has a negative component");
    return c;
}

namespace {

// Both "position" and "color" are required. A name given twice is read twice and the later value
// is kept, since each read overwrites the field.
ElementData PointLightElement(ElementContext& scene, ArgReader& r)
{
    std::string name;
    PointLight light;
    bool position = false, color = false;
    while (r.NextName(&name)) {
        if (name == "position") light.position = r.Vector(), position = true;
        else if (name == "color") light.color = NonNegativeColor(r), color = true;
        else r.Unknown();
    }
    r.Require(position, "position");
    r.Require(color, "color");
    // The position is read in the space of the open transform blocks and kept in world space; it
    // is mapped as a point, so translations apply.
    light.position = scene.Current().Point(light.position);
    return light;
}

// "environment": reads its arguments and prepares the light; made inside a transform block,
// it turns with the block.
ElementData EnvironmentLightElement(ElementContext& scene, ArgReader& r)
{
    // The gradient colors start at the defaults of Environment::Gradient and the intensity at 1;
    // each named argument replaces one of them.
    Environment::Gradient gradient;
    std::shared_ptr<const TextureImage> image;
    double intensity = 1;
    std::string name;
    while (r.NextName(&name)) {
        if (name == "zenith") gradient.zenith = NonNegativeColor(r);
        else if (name == "horizon") gradient.horizon = NonNegativeColor(r);
        else if (name == "ground") gradient.ground = NonNegativeColor(r);
        else if (name == "intensity") intensity = r.Number(0, 1e6);
        else if (name == "image") image = scene.LoadImage(r.String(), r.What() + ": \"image\"", ImageEncoding::Srgb);
        else r.Unknown();
    }
    // The environment keeps the inverse of the transform that is current at creation. A block
    // matrix with no inverse cannot give one, so the light is refused.
    Mat4 toEnvironment;
    if (!scene.Current().Inverse(&toEnvironment))
        throw Failure(r.What() + ": made inside a transform block whose matrix is singular");
    EnvironmentLight light;
    // When "image" was given, the environment is built from the image, and the gradient's colors,
    // even if given, are not passed on.
    light.environment = image ? std::make_shared<const Environment>(std::move(image), intensity, toEnvironment)
                              : std::make_shared<const Environment>(gradient, intensity, toEnvironment);
    return light;
}

ElementData SphereElement(ElementContext&, ArgReader& r)
{
    std::string name;
    Sphere sphere;
    bool radius = false;
    while (r.NextName(&name)) {
        // Number accepts 0 as a radius, so the check below refuses it separately; a sphere needs a
        // radius above 0.
        if (name == "radius") sphere.radius = r.Number(0, kMaxMagnitude), radius = true;
        else r.Unknown();
    }
    r.Require(radius, "radius");
    if (sphere.radius <= 0)
        throw Failure(r.What() + ": argument \"radius\" must be greater than 0");
    return sphere;
}

// Points and triangles are required and uvs are optional. The checks run only after every argument
// is read, because "triangles" may come before "points".
ElementData MeshElement(ElementContext&, ArgReader& r)
{
    std::string name;
    Mesh mesh;
    bool points = false, triangles = false;
    while (r.NextName(&name)) {
        if (name == "points") mesh.points = r.Vector3s(), points = true;
        else if (name == "triangles") mesh.triangles = r.Ints(), triangles = true;
        else if (name == "uvs") mesh.uvs = r.Vector2s();
        else r.Unknown();
    }
    r.Require(points, "points");
    r.Require(triangles, "triangles");
    // A list of 7 indexes leaves one over and is refused; 6 indexes make two triangles.
    if (mesh.triangles.size() % 3 != 0)
        throw Failure(r.What() + ": \"triangles\" must hold three point indexes a triangle");
    // Each index must name an existing point: with 4 points, indexes 0 to 3 pass, and 4 or -1 is
    // refused with the bad index in the message.
    for (int32_t index : mesh.triangles)
        if (index < 0 || static_cast<size_t>(index) >= mesh.points.size())
            throw Failure(r.What() + ": \"triangles\" refers to point " + std::to_string(index) +
                          ", which does not exist");
    // Texture coordinates, when given, need one entry per point, so 4 points need 4 uvs; an empty
    // list means there are none.
    if (!mesh.uvs.empty() && mesh.uvs.size() != mesh.points.size())
        throw Failure(r.What() + ": \"uvs\" must hold one entry a point");
    return mesh;
}

// Only "surfaces" is required; tolerance, curvature and trimmer keep the defaults of SurfaceEngine
// when they are not given.
ElementData SurfaceEngineElement(ElementContext& scene, ArgReader& r)
{
    std::string name;
    SurfaceEngine engine;
    bool surfaces = false;
    while (r.NextName(&name)) {
        if (name == "surfaces") {
            engine.surfaces = r.Idents();
            surfaces = true;
        } else if (name == "tolerance") {
            // Three numbers are asked for and copied in order into the tolerance array, and each
            // one is refused if it is negative.
            std::vector<double> t = r.Numbers(3);
            for (int i = 0; i < 3; ++i) {
                if (t[i] < 0)
                    throw Failure(r.What() + ": argument \"tolerance\" must not be negative");
                engine.tolerance[i] = t[i];
            }
        } else if (name == "curvature") {
            engine.curvature = r.Number(0, kMaxMagnitude);
        } else if (name == "trimmer") {
            engine.trimmer = r.Ident();
            // Get is called only so that an identifier that is not a trimmer is refused; its
            // result is not kept.
            scene.Get(engine.trimmer, Kind::Trimmer);
        } else {
            r.Unknown();
        }
    }
    r.Require(surfaces, "surfaces");
    // Each listed identifier must be an object whose data is a sphere or a mesh; another surface
    // engine, for example, is refused with its type in the message.
    for (uint32_t id : engine.surfaces) {
        const Element& e = scene.Get(id, Kind::Object);
        if (!std::holds_alternative<Sphere>(e.data) && !std::holds_alternative<Mesh>(e.data))
            throw Failure(r.What() + ": \"surfaces\" names object " + std::to_string(id) + ", a " +
                          Quote(e.type) + ", which is not a surface");
    }
    return engine;
}

// One creator serves "plastic", "matte" and "metal", told apart by the template argument. A
// metal's roughness starts at 0.2, while the others keep Material's default of 0.1.
template <MaterialType type>
ElementData MaterialElement(ElementContext& scene, ArgReader& r)
{
    std::string name;
    Material m;
    m.type = type;
    if (m.type == MaterialType::Metal)
        m.roughness = 0.2;
    bool color = false;
    while (r.NextName(&name)) {
        // Which arguments a type takes: matte has no "roughness", metal has no "diffuse-map" or
        // "texture", and only plastic has "specular". Any of these on the wrong type falls through
        // to Unknown.
        bool diffuse = m.type != MaterialType::Metal;
        bool glossy = m.type != MaterialType::Matte;
        if (name == "color") {
            m.color = NonNegativeColor(r), color = true;
        } else if (name == "specular" && m.type == MaterialType::Plastic) {
            m.specular = r.Number(0, 1);
        } else if (name == "roughness" && glossy) {
            m.roughness = r.Number(0, 1);
        } else if (name == "diffuse-map" && diffuse) {
            m.map = scene.LoadImage(r.String(), r.What() + ": \"diffuse-map\"");
        } else if (name == "texture" && diffuse) {
            // In the creator table the Texture kind has only the "image" type, whose data is a
            // Texture. The material shares that element's image and overwrites any map set by an
            // earlier "diffuse-map", and the other way round.
            uint32_t id = r.Ident();
            m.map = std::get<Texture>(scene.Get(id, Kind::Texture).data).image;
        } else if (name == "pattern") {
            m.pattern = r.Ident();
            // As with "interface" below, Get only checks that the identifier names an element of
            // the right kind.
            scene.Get(m.pattern, Kind::Pattern);
        } else if (name == "interface") {
            m.interface = r.Ident();
            scene.Get(m.interface, Kind::Interface);
        } else {
            r.Unknown();
        }
    }
    r.Require(color, "color");
    return m;
}

// "metallic-roughness": its inputs are kept whole beside the plain material's color and
// highlight width (alpha = roughness^2), which the parts of the tracer common to every
// material read.
ElementData MetallicRoughnessElement(ElementContext& scene, ArgReader& r)
{
    auto m = std::make_shared<MetallicRoughness>();
    auto color = [&] { return NonNegativeColor(r); };
    // Each map is loaded with the encoding its content needs: color maps as sRGB, and data maps
    // such as metal-rough, normal and sheen roughness as linear.
    auto map = [&](const std::string& name, ImageEncoding encoding) {
        return scene.LoadImage(r.String(), r.What() + ": " + Quote(name), encoding);
    };
    bool hasColor = false;
    // The transform of every map, then each map's own: one of its three given replaces the
    // shared one for that map, the others at their identity values.
    struct Transform {
        Vec3 offset, scale{1, 1, 1};
        double rotation = 0;
        bool given = false;
    } shared, own[kMapCount];
    // The order must match the indexes of the material's transforms array, since the k-th name's
    // transform is written to transforms[k] below.
    static const char* const kMapNames[kMapCount] = {"base-map",        "metal-rough-map",    "normal-map",
                                                     "emission-map",    "sheen-color-map",    "sheen-roughness-map",
                                                     "clearcoat-normal-map"};
    // Handles the names <map>-offset, <map>-scale and <map>-rotation: "normal-map-scale" matches
    // the prefix "normal-map-" and sets own[2].scale. A matching prefix with any other ending
    // returns false, so the caller reports the name as unknown.
    auto transformPart = [&](const std::string& argument) {
        for (int k = 0; k < kMapCount; ++k) {
            std::string prefix = std::string(kMapNames[k]) + "-";
            // rfind with start 0 tests whether the argument begins with the prefix;
            // "clearcoat-normal-map-offset" does not begin with "normal-map-", so the two maps are
            // not confused.
            if (argument.rfind(prefix, 0) != 0)
                continue;
            std::string part = argument.substr(prefix.size());
            Transform& t = own[k];
            if (part == "offset") t.offset = r.Vector();
            else if (part == "scale") t.scale = r.Vector();
            else if (part == "rotation") t.rotation = r.Number();
            else return false;
            // Marking the map's transform as given makes it replace the shared one whole, parts
            // left at identity included.
            t.given = true;
            return true;
        }
        return false;
    };
    Vec3 attenuationColor{1, 1, 1};
    double attenuationDistance = 0; // 0: none given, nothing absorbed
    std::string name;
    while (r.NextName(&name)) {
        if (name == "color") {
            m->color = color(), hasColor = true;
        } else if (name == "metallic") {
            m->metallic = r.Number(0, 1);
        } else if (name == "roughness") {
            m->roughness = r.Number(0, 1);
        } else if (name == "opacity") {
            m->opacity = r.Number(0, 1);
        } else if (name == "base-map") {
            m->baseMap = map(name, ImageEncoding::Srgb);
        } else if (name == "metal-rough-map") {
            m->metalRoughMap = map(name, ImageEncoding::Linear);
        } else if (name == "normal-map") {
            m->normalMap = map(name, ImageEncoding::Linear);
        } else if (name == "normal-scale") {
            m->normalScale = r.Number();
        } else if (name == "emission") {
            m->emission = color();
        } else if (name == "emission-map") {
            m->emissionMap = map(name, ImageEncoding::Srgb);
        } else if (name == "alpha-mode") {
            std::string mode = r.String();
            if (mode == "opaque") m->alphaMode = AlphaMode::Opaque;
            else if (mode == "mask") m->alphaMode = AlphaMode::Mask;
            else if (mode == "blend") m->alphaMode = AlphaMode::Blend;
            else
                throw Failure(r.What() + ": argument \"alpha-mode\" is " + Quote(mode) +
                              "; \"opaque\", \"mask\" or \"blend\" are accepted");
        } else if (name == "alpha-cutoff") {
            m->alphaCutoff = r.Number(0, kMaxMagnitude);
        } else if (name == "double-sided") {
            // Only 0 or 1 is accepted, and 1 makes the material double-sided.
            m->doubleSided = r.Integer(0, 1) == 1;
        } else if (name == "transmission") {
            m->transmission = r.Number(0, 1);
        } else if (name == "ior") {
            m->ior = r.Number(1, 10);
            // Reflectance at normal incidence for this index: ior 1.5 gives f = 0.5 / 2.5 = 0.2
            // and F0 = 0.04, and ior 1 gives 0.
            double f = (m->ior - 1) / (m->ior + 1);
            m->dielectricF0 = f * f;
        } else if (name == "thickness") {
            m->thickness = r.Number(0, kMaxMagnitude);
        } else if (name == "attenuation-color") {
            attenuationColor = r.Vector();
            // The negated test also refuses a NaN component, which fails both comparisons.
            for (double c : {attenuationColor.x, attenuationColor.y, attenuationColor.z})
                if (!(c >= 0 && c <= 1))
                    throw Failure(r.What() + ": argument \"attenuation-color\" has a component outside 0 to 1");
        } else if (name == "attenuation-distance") {
            attenuationDistance = r.Number(0, kMaxMagnitude);
            // Number admits 0 here, but the distance divides the absorption below, so 0 is
            // refused.
            if (!(attenuationDistance > 0))
                throw Failure(r.What() + ": argument \"attenuation-distance\" is 0; it must be above 0");
        } else if (name == "specular") {
            // Either specular argument sets specularGiven, which records that the input was given
            // at all.
            m->specular = r.Number(0, 1), m->specularGiven = true;
        } else if (name == "specular-color") {
            m->specularColor = NonNegativeColor(r), m->specularGiven = true;
            // The color is already non-negative. This caps each component at 1e6, and because it
            // is written as a negated test it also refuses NaN.
            if (!(std::max({m->specularColor.x, m->specularColor.y, m->specularColor.z}) <= 1e6))
                throw Failure(r.What() + ": argument \"specular-color\" has a component above 1e6");
        } else if (name == "sheen-color") {
            m->sheenColor = r.Vector();
            for (double c : {m->sheenColor.x, m->sheenColor.y, m->sheenColor.z})
                if (!(c >= 0 && c <= 1))
                    throw Failure(r.What() + ": argument \"sheen-color\" has a component outside 0 to 1");
        } else if (name == "sheen-roughness") {
            m->sheenRoughness = r.Number(0, 1);
        } else if (name == "sheen-color-map") {
            m->sheenColorMap = map(name, ImageEncoding::Srgb);
        } else if (name == "sheen-roughness-map") {
            m->sheenRoughnessMap = map(name, ImageEncoding::Linear);
        } else if (name == "clearcoat") {
            m->clearcoat = r.Number(0, 1);
        } else if (name == "clearcoat-roughness") {
            m->clearcoatRoughness = r.Number(0, 1);
        } else if (name == "clearcoat-normal-map") {
            m->clearcoatNormalMap = map(name, ImageEncoding::Linear);
        } else if (name == "clearcoat-normal-scale") {
            m->clearcoatNormalScale = r.Number();
        } else if (name == "map-offset") {
            shared.offset = r.Vector();
        } else if (name == "map-rotation") {
            shared.rotation = r.Number();
        } else if (name == "map-scale") {
            shared.scale = r.Vector();
        } else if (!transformPart(name)) {
            r.Unknown();
        }
    }
    r.Require(hasColor, "color");
    // Beer's law: white light keeps attenuation-color after attenuation-distance, so the
    // absorption per unit of length is -ln(color) / distance (a component of 0 absorbs all
    // but a trace; a distance next to nothing absorbs at most 1e12 a unit, so that the
    // distances met inside never make it infinite).
    if (attenuationDistance > 0) {
        // For color 0.5 and distance 2, the absorption is -ln 0.5 / 2 ≈ 0.347 a unit. A component
        // of 0 is raised to 1e-12, giving about 27.6 / distance, capped at 1e12. With no distance
        // given, the material's absorption keeps its default.
        auto absorb = [&](double c) { return std::min(-std::log(std::max(c, 1e-12)) / attenuationDistance, 1e12); };
        m->absorption = {absorb(attenuationColor.x), absorb(attenuationColor.y), absorb(attenuationColor.z)};
    }
    // uv' = T R S uv: scale, then rotate (counter-clockwise in the image, whose v runs down),
    // then offset.
    for (int k = 0; k < kMapCount; ++k) {
        // A map with any part of its own transform given uses its own Transform alone; the rest
        // fall back to the shared map-offset, map-scale and map-rotation.
        const Transform& t = own[k].given ? own[k] : shared;
        // The rotation goes straight to cos and sin, so it is in radians; only x and y of the
        // offset and scale vectors are used.
        double c = std::cos(t.rotation), s = std::sin(t.rotation);
        MapTransform& to = m->transforms[k];
        // With rotation 0 and scale (2, 3), the matrix is [[2, 0], [0, 3]]; with rotation pi/2 and
        // scale 1, it is [[0, 1], [-1, 0]].
        to.matrix[0][0] = c * t.scale.x;
        to.matrix[0][1] = s * t.scale.y;
        to.matrix[1][0] = -s * t.scale.x;
        to.matrix[1][1] = c * t.scale.y;
        to.offset = {t.offset.x, t.offset.y};
    }

    Material material;
    material.type = MaterialType::MetallicRoughness;
    material.color = m->color;
    // The plain material gets the highlight width alpha = roughness^2, so a roughness of 0.5 gives
    // 0.25.
    material.roughness = m->roughness * m->roughness;
    // m is moved only after its color and roughness have been copied out.
    material.metallicRoughness = std::move(m);
    return material;
}

// The colors default to white and black; "scale" must lie within 1e-6 to 1e6 squares per unit.
ElementData CheckerElement(ElementContext&, ArgReader& r)
{
    std::string name;
    Pattern p;
    while (r.NextName(&name)) {
        if (name == "color1") p.color1 = NonNegativeColor(r);
        else if (name == "color2") p.color2 = NonNegativeColor(r);
        else if (name == "scale") p.scale = r.Number(1e-6, 1e6);
        else r.Unknown();
    }
    return p;
}

ElementData ImageTextureElement(ElementContext& scene, ArgReader& r)
{
    std::string name;
    Texture t;
    while (r.NextName(&name)) {
        if (name == "file") t.image = scene.LoadImage(r.String(), r.What() + ": \"file\"");
        else r.Unknown();
    }
    // Without a "file" argument the image stays null, and the element is refused here.
    r.Require(t.image != nullptr, "file");
    return t;
}

// The normal is required; the offset defaults to 0.
ElementData PlaneTrimmerElement(ElementContext&, ArgReader& r)
{
    std::string name;
    Trimmer t;
    bool normal = false;
    while (r.NextName(&name)) {
        if (name == "normal") t.normal = r.Vector(), normal = true;
        else if (name == "offset") t.offset = r.Number(-kMaxMagnitude, kMaxMagnitude);
        else r.Unknown();
    }
    r.Require(normal, "normal");
    // Dividing both the normal and the offset by the normal's length keeps the plane dot(normal,
    // p) <= offset the same: normal (0, 0, 2) with offset 4 becomes (0, 0, 1) with offset 2.
    if (Length(t.normal) == 0)
        throw Failure(r.What() + ": argument \"normal\" is the zero vector");
    double len = Length(t.normal);
    t.normal = t.normal * (1.0 / len);
    t.offset /= len;
    return t;
}

// Only "ior" is read, within 1 to 4; without it the coat keeps 1.5.
ElementData ClearCoatElement(ElementContext&, ArgReader& r)
{
    std::string name;
    Interface i;
    while (r.NextName(&name)) {
        if (name == "ior") i.ior = r.Number(1, 4);
        else r.Unknown();
    }
    return i;
}

// Every argument is optional: ior within 1 to 4, a non-negative absorption per unit of length, and
// transparency within 0 to 1.
ElementData MediumElement(ElementContext&, ArgReader& r)
{
    std::string name;
    Interior i;
    while (r.NextName(&name)) {
        if (name == "ior") i.ior = r.Number(1, 4);
        else if (name == "absorption") i.absorption = NonNegativeColor(r);
        else if (name == "transparency") i.transparency = r.Number(0, 1);
        else r.Unknown();
    }
    return i;
}

ElementData TgaSaverElement(ElementContext&, ArgReader& r)
{
    std::string name;
    TgaSaver saver;
    bool file = false;
    while (r.NextName(&name)) {
        if (name == "file") saver.file = r.String(), file = true;
        else r.Unknown();
    }
    r.Require(file, "file");
    // The name is required by the Require above and must also be non-empty.
    if (saver.file.empty())
        throw Failure(r.What() + ": argument \"file\" is empty");
    return saver;
}

// "eye" and "aim" are required; "up" defaults to +Z, and fov must lie within 0.001 to 179.
ElementData PinholeElement(ElementContext& scene, ArgReader& r)
{
    std::string name;
    Pinhole cam;
    bool eye = false, aim = false;
    while (r.NextName(&name)) {
        if (name == "eye") cam.eye = r.Vector(), eye = true;
        else if (name == "aim") cam.aim = r.Vector(), aim = true;
        else if (name == "up") cam.up = r.Vector();
        else if (name == "fov") cam.fov = r.Number(0.001, 179);
        else if (name == "tone") {
            std::string tone = r.String();
            // Only "soft" and "neutral" are accepted, and "soft" leaves neutralTone false.
            if (tone != "soft" && tone != "neutral")
                throw Failure(r.What() + ": argument \"tone\" is " + Quote(tone) +
                              "; \"soft\" or \"neutral\" are accepted");
            cam.neutralTone = tone == "neutral";
        } else r.Unknown();
    }
    r.Require(eye, "eye");
    r.Require(aim, "aim");
    // Eye and aim are mapped as points and up as a vector, so the open transform's translation
    // moves the camera but not its up direction.
    cam.eye = scene.Current().Point(cam.eye);
    cam.aim = scene.Current().Point(cam.aim);
    cam.up = scene.Current().Vector(cam.up);
    Vec3 forward = cam.aim - cam.eye;
    if (Length(forward) == 0)
        throw Failure(r.What() + ": \"eye\" and \"aim\" are the same point");
    // A unit forward and a unit up whose cross product is nearly zero are parallel. An up of zero
    // normalizes to zero and fails here as well.
    if (Length(Cross(Normalize(forward), Normalize(cam.up))) < 1e-9)
        throw Failure(r.What() + ": \"up\" is zero or parallel to the line of sight");
    // The camera records the imager whose block is open now, or 0 if there is none.
    cam.imager = scene.OpenImager();
    return cam;
}

using Creator = ElementData (*)(ElementContext& scene, ArgReader& r);

// One row of the creator table: the kind, the type name the scene uses, and the function that
// reads its arguments.
struct ElementType {
    Kind kind;
    const char* type;
    Creator create;
};

// CreateElement searches this table in order. Each kind and type pair appears once, so the first
// match is the only one.
const ElementType kElementTypes[] = {
    {Kind::Light, "point", PointLightElement},
    {Kind::Light, "environment", EnvironmentLightElement},
    {Kind::Object, "sphere", SphereElement},
    {Kind::Object, "mesh", MeshElement},
    {Kind::Object, "surface-engine", SurfaceEngineElement},
    {Kind::Material, "plastic", MaterialElement<MaterialType::Plastic>},
    {Kind::Material, "matte", MaterialElement<MaterialType::Matte>},
    {Kind::Material, "metal", MaterialElement<MaterialType::Metal>},
    {Kind::Material, "metallic-roughness", MetallicRoughnessElement},
    {Kind::Pattern, "checker", CheckerElement},
    {Kind::Texture, "image", ImageTextureElement},
    {Kind::Trimmer, "plane", PlaneTrimmerElement},
    {Kind::Interface, "clear-coat", ClearCoatElement},
    {Kind::Interior, "medium", MediumElement},
    {Kind::Imager, "tga-saver", TgaSaverElement},
    {Kind::Camera, "pinhole", PinholeElement},
};

} // namespace

// Searches the table linearly. An unknown pair throws a Failure naming the kind, for example:
// unknown object type "cube".
ElementData CreateElement(ElementContext& scene, Kind kind, const std::string& type, ArgReader& r)
{
    for (const ElementType& t : kElementTypes)
        if (t.kind == kind && type == t.type)
            return t.create(scene, r);
    throw Failure(std::string("unknown ") + KindName(kind) + " type " + Quote(type));
}

} // namespace lf
