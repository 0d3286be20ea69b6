/*
 * Keeps a proxy's scene: a 1-based table of elements, the objects placed in it, stacks of open
 * imager, material, interior, light and transform blocks, a texture image cache with a byte
 * budget, and a log of the calls that changed the scene. Each public change checks its input,
 * updates the state and then appends one SceneCall, so the log replays the scene in order. Find
 * and Get map identifiers to elements for the element builders.
 */
#include "Scene.h"

#include <algorithm>

namespace lf {

namespace {

std::string WithArticle(Kind kind)
{
    std::string name = KindName(kind);
    return (std::string("aeiou").find(name[0]) != std::string::npos ? "an " : "a ") + name;
}

} // namespace

// Identifiers are 1-based positions: id 1 is elements_[0], and 0 or anything past the end gives
// nullptr instead of throwing.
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

// A path seen before returns the cached image and is not charged again; the cache is keyed by the
// exact path string, so two spellings of one file are loaded and charged separately.
std::shared_ptr<const TextureImage> Proxy::LoadImage(const std::string& path, const std::string& what)
{
    if (path.empty())
        throw Failure(what + ": the image path is empty");
    auto it = images_.find(path);
    if (it != images_.end())
        return it->second;
    std::shared_ptr<const TextureImage> image = LoadTextureImage(path, what, [&](int w, int h, size_t bytes) {
        // The room left is the budget minus the bytes used, clamped at zero by the min: with a 256
        // MB budget and 250 MB used, an 8 MB image is refused and a 6 MB one fits.
        if (bytes > textureBudget_ - std::min(textureBudget_, textureBytes_))
            throw Failure(what + ": the image " + Quote(path) + " (" + std::to_string(w) + "x" + std::to_string(h) +
                          ") does not fit in the texture memory of this scene (" +
                          std::to_string(textureBudget_ >> 20) + " MB)");
    });
    textureBytes_ += image->Bytes();
    images_.emplace(path, image);
    return image;
}

uint32_t Proxy::NewElement(Kind kind, const std::string& type, const ArgList* args)
{
    if (elements_.size() >= 0x7FFFFFFF)
        throw Failure("the scene holds too many elements");
    ArgReader r(args, std::string(KindName(kind)) + " type " + Quote(type));
    // The element's data is built before anything is stored, so a Failure from CreateElement adds
    // no element and records no call.
    ElementData data = CreateElement(*this, kind, type, r);
    elements_.push_back(Element{kind, type, args ? *args : ArgList{}, r.IdentPositions(), std::move(data)});
    uint32_t id = static_cast<uint32_t>(elements_.size());
    Record({SceneCall::Op::NewElement, kind, id, {}, {}});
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
    Record({SceneCall::Op::Radiosity, Kind::Object, 0, {}, args ? *args : ArgList{}});
}

void Proxy::AddObject(uint32_t object)
{
    Get(object, Kind::Object);
    Instance inst;
    inst.object = object;
    // The innermost open material block applies; its identifier is checked again because Begin
    // opens a material block even for an identifier that is not a material.
    if (!materials_.empty()) {
        inst.material = materials_.back();
        const Element* m = Find(inst.material);
        inst.materialMissing = !m || m->kind != Kind::Material;
    }
    inst.interior = interiors_.empty() ? 0 : interiors_.back();
    inst.transform = Current();
    inst.lights = lights_;
    instances_.push_back(std::move(inst));
    Record({SceneCall::Op::AddObject, Kind::Object, object, {}, {}});
}

void Proxy::SetLight(uint32_t light, bool on)
{
    Get(light, Kind::Light);
    std::get<PointLight>(elements_[light - 1].data).on = on;
    Record({on ? SceneCall::Op::LightOn : SceneCall::Op::LightOff, Kind::Light, light, {}, {}});
}

void Proxy::Begin(Kind kind, uint32_t element)
{
    const Element* e = Find(element);
    bool named = e && e->kind == kind;
    // For kinds other than material, a wrong identifier throws before the stack or the log
    // changes. A material block with a wrong identifier is pushed and recorded first and only then
    // refused, so a later End still pops it and a replay of the log opens it too.
    if (!named && kind != Kind::Material)
        Get(element, kind); // the refusal
    std::vector<uint32_t>* stack = kind == Kind::Imager     ? &imagers_
                                   : kind == Kind::Material ? &materials_
                                   : kind == Kind::Interior ? &interiors_
                                                            : &lights_;
    stack->push_back(element);
    Record({SceneCall::Op::Begin, kind, element, {}, {}});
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
    Record({SceneCall::Op::End, kind, 0, {}, {}});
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
    Record({SceneCall::Op::TransformBegin, Kind::Object, 0, transform, {}});
}

void Proxy::TransformEnd()
{
    if (transforms_.empty())
        throw Failure("no transform block is open");
    transforms_.pop_back();
    Record({SceneCall::Op::TransformEnd, Kind::Object, 0, {}, {}});
}

} // namespace lf
