#include "Scene.h"

#include "Environment.h"
#include "Image.h"
#include "MetallicRoughness.h"
#include "SceneText.h"

#include <algorithm>

namespace lf {

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Camera: return "camera";
    case Kind::Imager: return "imager";
    case Kind::Object: return "object";
    case Kind::Material: return "material";
    case Kind::Pattern: return "pattern";
    case Kind::Light: return "light";
    case Kind::Texture: return "texture";
    case Kind::Trimmer: return "trimmer";
    case Kind::Interface: return "interface";
    case Kind::Interior: return "interior";
    }
    return "element";
}

namespace {

std::string WithArticle(Kind kind)
{
    std::string name = KindName(kind);
    return (std::string("aeiou").find(name[0]) != std::string::npos ? "an " : "a ") + name;
}

Vec3 NonNegativeColor(ArgReader& r)
{
    Vec3 c = r.Vector();
    if (c.x < 0 || c.y < 0 || c.z < 0)
        throw Failure(r.What() + ": a color has a negative component");
    return c;
}

} // namespace

const Element* Proxy::Find(uint32_t id) const
{
    if (id == 0 || id > elements_.size())
        return nullptr;
    return &elements_[id - 1];
}

const Element& Proxy::Get(uint32_t id, Kind kind) const
{
    const Element* e = Find(id);
    if (!e)
        throw Failure(id == 0 ? std::string("no ") + KindName(kind) + " given (identifier 0)"
                              : std::to_string(id) + " is not an element of this scene");
    if (e->kind != kind)
        throw Failure(std::to_string(id) + " is " + WithArticle(e->kind) + ", not " + WithArticle(kind));
    return *e;
}

std::shared_ptr<const TextureImage> Proxy::LoadImage(const std::string& path, const std::string& what,
                                                     ImageEncoding encoding)
{
    if (path.empty())
        throw Failure(what + ": the image path is empty");
    auto it = images_.find({path, encoding});
    if (it != images_.end())
        return it->second;
    std::shared_ptr<const TextureImage> image = LoadTextureImage(path, what, encoding, [&](int w, int h, size_t bytes) {
        if (bytes > textureBudget_ - std::min(textureBudget_, textureBytes_))
            throw Failure(what + ": the image " + Quote(path) + " (" + std::to_string(w) + "x" + std::to_string(h) +
                          ") does not fit in the texture memory of this scene (" +
                          std::to_string(textureBudget_ >> 20) + " MB)");
    });
    textureBytes_ += image->Bytes();
    images_.emplace(std::make_pair(path, encoding), image);
    return image;
}

ElementData Proxy::Parse(Kind kind, const std::string& type, ArgReader& r)
{
    std::string name;
    auto is = [&](Kind k, const char* t) { return kind == k && type == t; };

    if (is(Kind::Light, "point")) {
        PointLight light;
        bool position = false, color = false;
        while (r.NextName(&name)) {
            if (name == "position") light.position = r.Vector(), position = true;
            else if (name == "color") light.color = NonNegativeColor(r), color = true;
            else r.Unknown();
        }
        r.Require(position, "position");
        r.Require(color, "color");
        light.position = Current().Point(light.position);
        return light;
    }
    ImageLoader load = [this](const std::string& path, const std::string& what, ImageEncoding encoding) {
        return LoadImage(path, what, encoding);
    };
    if (is(Kind::Light, "environment"))
        return ParseEnvironmentLight(r, Current(), load);
    if (is(Kind::Material, "metallic-roughness"))
        return ParseMetallicRoughness(r, load);
    if (is(Kind::Object, "sphere")) {
        Sphere sphere;
        bool radius = false;
        while (r.NextName(&name)) {
            if (name == "radius") sphere.radius = r.Number(0, kMaxMagnitude), radius = true;
            else r.Unknown();
        }
        r.Require(radius, "radius");
        if (sphere.radius <= 0)
            throw Failure(r.What() + ": argument \"radius\" must be greater than 0");
        return sphere;
    }
    if (is(Kind::Object, "mesh")) {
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
        if (mesh.triangles.size() % 3 != 0)
            throw Failure(r.What() + ": \"triangles\" must hold three point indexes a triangle");
        for (int32_t index : mesh.triangles)
            if (index < 0 || static_cast<size_t>(index) >= mesh.points.size())
                throw Failure(r.What() + ": \"triangles\" refers to point " + std::to_string(index) +
                              ", which does not exist");
        if (!mesh.uvs.empty() && mesh.uvs.size() != mesh.points.size())
            throw Failure(r.What() + ": \"uvs\" must hold one entry a point");
        return mesh;
    }
    if (is(Kind::Object, "surface-engine")) {
        SurfaceEngine engine;
        bool surfaces = false;
        while (r.NextName(&name)) {
            if (name == "surfaces") {
                engine.surfaces = r.Idents();
                surfaces = true;
            } else if (name == "tolerance") {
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
                Get(engine.trimmer, Kind::Trimmer);
            } else {
                r.Unknown();
            }
        }
        r.Require(surfaces, "surfaces");
        for (uint32_t id : engine.surfaces) {
            const Element& e = Get(id, Kind::Object);
            if (!std::holds_alternative<Sphere>(e.data) && !std::holds_alternative<Mesh>(e.data))
                throw Failure(r.What() + ": \"surfaces\" names object " + std::to_string(id) + ", a " +
                              Quote(e.type) + ", which is not a surface");
        }
        return engine;
    }
    if (kind == Kind::Material && (type == "plastic" || type == "matte" || type == "metal")) {
        Material m;
        m.type = type == "plastic" ? MaterialType::Plastic
                 : type == "matte" ? MaterialType::Matte
                                   : MaterialType::Metal;
        if (m.type == MaterialType::Metal)
            m.roughness = 0.2;
        bool color = false;
        while (r.NextName(&name)) {
            bool diffuse = m.type != MaterialType::Metal;
            bool glossy = m.type != MaterialType::Matte;
            if (name == "color") {
                m.color = NonNegativeColor(r), color = true;
            } else if (name == "specular" && m.type == MaterialType::Plastic) {
                m.specular = r.Number(0, 1);
            } else if (name == "roughness" && glossy) {
                m.roughness = r.Number(0, 1);
            } else if (name == "diffuse-map" && diffuse) {
                m.map = LoadImage(r.String(), r.What() + ": \"diffuse-map\"");
            } else if (name == "texture" && diffuse) {
                uint32_t id = r.Ident();
                m.map = std::get<Texture>(Get(id, Kind::Texture).data).image;
            } else if (name == "pattern") {
                m.pattern = r.Ident();
                Get(m.pattern, Kind::Pattern);
            } else if (name == "interface") {
                m.interface = r.Ident();
                Get(m.interface, Kind::Interface);
            } else {
                r.Unknown();
            }
        }
        r.Require(color, "color");
        return m;
    }
    if (is(Kind::Pattern, "checker")) {
        Pattern p;
        while (r.NextName(&name)) {
            if (name == "color1") p.color1 = NonNegativeColor(r);
            else if (name == "color2") p.color2 = NonNegativeColor(r);
            else if (name == "scale") p.scale = r.Number(1e-6, 1e6);
            else r.Unknown();
        }
        return p;
    }
    if (is(Kind::Texture, "image")) {
        Texture t;
        while (r.NextName(&name)) {
            if (name == "file") t.image = LoadImage(r.String(), r.What() + ": \"file\"");
            else r.Unknown();
        }
        r.Require(t.image != nullptr, "file");
        return t;
    }
    if (is(Kind::Trimmer, "plane")) {
        Trimmer t;
        bool normal = false;
        while (r.NextName(&name)) {
            if (name == "normal") t.normal = r.Vector(), normal = true;
            else if (name == "offset") t.offset = r.Number(-kMaxMagnitude, kMaxMagnitude);
            else r.Unknown();
        }
        r.Require(normal, "normal");
        if (Length(t.normal) == 0)
            throw Failure(r.What() + ": argument \"normal\" is the zero vector");
        double len = Length(t.normal);
        t.normal = t.normal * (1.0 / len);
        t.offset /= len;
        return t;
    }
    if (is(Kind::Interface, "clear-coat")) {
        Interface i;
        while (r.NextName(&name)) {
            if (name == "ior") i.ior = r.Number(1, 4);
            else r.Unknown();
        }
        return i;
    }
    if (is(Kind::Interior, "medium")) {
        Interior i;
        while (r.NextName(&name)) {
            if (name == "ior") i.ior = r.Number(1, 4);
            else if (name == "absorption") i.absorption = NonNegativeColor(r);
            else if (name == "transparency") i.transparency = r.Number(0, 1);
            else r.Unknown();
        }
        return i;
    }
    if (is(Kind::Imager, "tga-saver")) {
        TgaSaver saver;
        bool file = false;
        while (r.NextName(&name)) {
            if (name == "file") saver.file = r.String(), file = true;
            else r.Unknown();
        }
        r.Require(file, "file");
        if (saver.file.empty())
            throw Failure(r.What() + ": argument \"file\" is empty");
        return saver;
    }
    if (is(Kind::Camera, "pinhole")) {
        Pinhole cam;
        bool eye = false, aim = false;
        while (r.NextName(&name)) {
            if (name == "eye") cam.eye = r.Vector(), eye = true;
            else if (name == "aim") cam.aim = r.Vector(), aim = true;
            else if (name == "up") cam.up = r.Vector();
            else if (name == "fov") cam.fov = r.Number(0.001, 179);
            else r.Unknown();
        }
        r.Require(eye, "eye");
        r.Require(aim, "aim");
        cam.eye = Current().Point(cam.eye);
        cam.aim = Current().Point(cam.aim);
        cam.up = Current().Vector(cam.up);
        Vec3 forward = cam.aim - cam.eye;
        if (Length(forward) == 0)
            throw Failure(r.What() + ": \"eye\" and \"aim\" are the same point");
        if (Length(Cross(Normalize(forward), Normalize(cam.up))) < 1e-9)
            throw Failure(r.What() + ": \"up\" is zero or parallel to the line of sight");
        cam.imager = OpenImager();
        return cam;
    }
    throw Failure(std::string("unknown ") + KindName(kind) + " type " + Quote(type));
}

uint32_t Proxy::NewElement(Kind kind, const std::string& type, const ArgList* args)
{
    if (elements_.size() >= 0x7FFFFFFF)
        throw Failure("the scene holds too many elements");
    ArgReader r(args, std::string(KindName(kind)) + " type " + Quote(type));
    ElementData data = Parse(kind, type, r);
    elements_.push_back(Element{kind, type, args ? *args : ArgList{}, r.IdentPositions(), std::move(data)});
    uint32_t id = static_cast<uint32_t>(elements_.size());
    Record(FormatNewElement(kind, id, type, elements_.back().args, r.IdentPositions()));
    return id;
}

void Proxy::Radiosity(const ArgList* args)
{
    Vec3 ambient{0.1, 0.1, 0.1};
    ArgReader r(args, "radiosity");
    std::string name;
    while (r.NextName(&name)) {
        if (name == "ambient") ambient = NonNegativeColor(r);
        else r.Unknown();
    }
    ambient_ = ambient;
    Record("radiosity" + std::string(args && !args->values.empty() ? " " : "") +
           FormatArgs(args ? *args : ArgList{}, {}));
}

void Proxy::AddObject(uint32_t object)
{
    Get(object, Kind::Object);
    Instance inst;
    inst.object = object;
    if (!materials_.empty()) {
        inst.material = materials_.back();
        const Element* m = Find(inst.material);
        inst.materialMissing = !m || m->kind != Kind::Material;
    }
    inst.interior = interiors_.empty() ? 0 : interiors_.back();
    inst.transform = Current();
    inst.lights = lights_;
    instances_.push_back(std::move(inst));
    Record("add-object " + std::to_string(object));
}

void Proxy::SetLight(uint32_t light, bool on)
{
    Get(light, Kind::Light);
    ElementData& data = elements_[light - 1].data;
    if (PointLight* point = std::get_if<PointLight>(&data))
        point->on = on;
    else
        std::get<EnvironmentLight>(data).on = on;
    Record(std::string(on ? "light-on " : "light-off ") + std::to_string(light));
}

void Proxy::Begin(Kind kind, uint32_t element)
{
    const Element* e = Find(element);
    bool named = e && e->kind == kind;
    if (!named && kind != Kind::Material)
        Get(element, kind); // the refusal
    std::vector<uint32_t>* stack = kind == Kind::Imager     ? &imagers_
                                   : kind == Kind::Material ? &materials_
                                   : kind == Kind::Interior ? &interiors_
                                                            : &lights_;
    stack->push_back(element);
    Record(std::string(KindName(kind)) + "-begin " + std::to_string(element));
    if (!named)
        Get(element, kind); // the refusal, with the block open
}

void Proxy::End(Kind kind)
{
    std::vector<uint32_t>* stack = kind == Kind::Imager     ? &imagers_
                                   : kind == Kind::Material ? &materials_
                                   : kind == Kind::Interior ? &interiors_
                                                            : &lights_;
    if (stack->empty())
        throw Failure(std::string("no ") + KindName(kind) + " block is open");
    stack->pop_back();
    Record(std::string(KindName(kind)) + "-end");
}

void Proxy::TransformBegin(const Mat4& transform)
{
    Mat4 composed = Current() * transform;
    for (const auto& row : composed.m)
        for (double v : row)
            if (!(std::fabs(v) <= kMaxMagnitude))
                throw Failure("the transform has an entry larger than the 1e12 a number may be" +
                              std::string(transforms_.empty() ? "" : " (with the blocks open around it)"));
    transforms_.push_back(composed);
    Record(FormatTransformBegin(transform));
}

void Proxy::TransformEnd()
{
    if (transforms_.empty())
        throw Failure("no transform block is open");
    transforms_.pop_back();
    Record("transform-end");
}

} // namespace lf
