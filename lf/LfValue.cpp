/*
 * Builds ArgValue for the kinds that have no converting constructor and implements the
 * three-component vector value. Each factory starts from an Empty value and sets the kind and its
 * one storage field. MakeLfVector3 creates the vector, sets its components and hands it to an
 * LfRef.
 */
#include "lf/LfValue.h"

ArgValue ArgValue::Currency(int64_t scaled) {
    ArgValue v;
    v.kind_ = ArgKind::Currency;
    v.integer_ = scaled;
    return v;
}

ArgValue ArgValue::Boolean(bool value) {
    ArgValue v;
    v.kind_ = ArgKind::Boolean;
    // A Boolean is stored in the integer field as 1 or 0, and AsBoolean reads it back as integer_
    // != 0.
    v.integer_ = value ? 1 : 0;
    return v;
}

ArgValue ArgValue::WideString(std::u16string text) {
    ArgValue v;
    v.kind_ = ArgKind::WideString;
    v.wide_ = std::move(text);
    return v;
}

ArgValue ArgValue::SmallInt(int16_t value) {
    ArgValue v;
    v.kind_ = ArgKind::SmallInt;
    v.integer_ = value;
    return v;
}

ArgValue ArgValue::Null() {
    ArgValue v;
    // Null carries no payload; only the kind differs from a default Empty value.
    v.kind_ = ArgKind::Null;
    return v;
}

HRESULT TobjLfVector3::QueryInterface(const GUID& iid, void** object) {
    static constexpr GUID identities[] = {IID_ILfVector3, IID_ILfValue, IID_IUnknown};
    return Answer(iid, object, identities);
}

std::string TobjLfVector3::GetTypeName() { return LfVector3TypeName; }

// An index outside 0 to 2 is ignored on writing and reads as 0.0.
void TobjLfVector3::SetComponent(int32_t index, double value) {
    if (index >= 0 && index < 3) components_[index] = value;
}

double TobjLfVector3::GetComponent(int32_t index) {
    return index >= 0 && index < 3 ? components_[index] : 0.0;
}

void TobjLfVector3::GetComponents(Vector3& out) {
    out.x = components_[0];
    out.y = components_[1];
    out.z = components_[2];
}

// The count is 0 after new and the LfRef constructor raises it to 1. Releasing that reference
// therefore frees the vector.
LfRef<ILfVector3> MakeLfVector3(double x, double y, double z) {
    auto* vector = new TobjLfVector3;
    vector->SetComponent(0, x);
    vector->SetComponent(1, y);
    vector->SetComponent(2, z);
    return LfRef<ILfVector3>(vector);
}
