#pragma once
// The element types: for each kind and type name, the creator that reads an element's
// arguments through the argument reader (which names every fault) and makes its data.
#include "Elements.h"

#include <memory>
#include <string>

namespace lf {

// What a creator needs of the scene it makes an element in.
class ElementContext {
public:
    // The element of an identifier if it is of the kind asked for; a Failure otherwise.
    virtual const Element& Get(uint32_t id, Kind kind) const = 0;
    // The transform of the transform blocks open now.
    virtual const Mat4& Current() const = 0;
    // The imager whose block is open now; 0 for none.
    virtual uint32_t OpenImager() const = 0;
    // A texture image for the scene; what names the argument in messages.
    virtual std::shared_ptr<const TextureImage> LoadImage(const std::string& path, const std::string& what) = 0;

protected:
    ~ElementContext() = default;
};

// The data of a new element of that kind and type, read from r; a Failure for an unknown
// type or any fault in the arguments.
ElementData CreateElement(ElementContext& scene, Kind kind, const std::string& type, ArgReader& r);

// The current argument's value as a color: a vector with no negative component.
Vec3 NonNegativeColor(ArgReader& r);

} // namespace lf
