#pragma once
// The scene a proxy builds: its elements, the objects put into the scene, the open blocks.
#include "ElementTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lf {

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

// A call that changed the scene, kept so that the scene can be written out again.
struct SceneCall {
    enum class Op { NewElement, AddObject, LightOn, LightOff, Begin, End, TransformBegin, TransformEnd, Radiosity };
    Op op;
    Kind kind = Kind::Object; // of the block (Begin, End)
    uint32_t id = 0;          // the element made, added, switched or opened
    Mat4 transform;           // TransformBegin: the transform as given
    ArgList args;             // Radiosity: the list as given
};

class Proxy final : public ElementContext {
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
    const Element& Get(uint32_t id, Kind kind) const override;
    const Element* Find(uint32_t id) const;
    const std::vector<Element>& Elements() const { return elements_; }
    const std::vector<Instance>& Instances() const { return instances_; }
    Vec3 Ambient() const { return ambient_; }
    uint32_t OpenImager() const override { return imagers_.empty() ? 0 : imagers_.back(); }

    // Every call that changed the scene, in order.
    const std::vector<SceneCall>& Calls() const { return calls_; }

    const Mat4& Current() const override { return transforms_.empty() ? identity_ : transforms_.back(); }
    // Loaded within the scene's texture memory; an image loaded before is shared.
    std::shared_ptr<const TextureImage> LoadImage(const std::string& path, const std::string& what) override;

private:
    void Record(SceneCall call) { calls_.push_back(std::move(call)); }

    std::vector<Element> elements_;
    std::vector<Instance> instances_;
    std::vector<uint32_t> imagers_, materials_, interiors_, lights_;
    std::vector<Mat4> transforms_;
    Mat4 identity_;
    Vec3 ambient_{0.02, 0.02, 0.02};
    size_t textureBudget_;
    size_t textureBytes_ = 0;
    std::map<std::string, std::shared_ptr<const TextureImage>> images_;
    std::vector<SceneCall> calls_;
};

} // namespace lf
