#pragma once
// An argument list of the renderer service, filled from an array of tagged values.
#include <cstdint>
#include <span>

#include "lf/LfValue.h"

// Owns one service argument list from construction to destruction. Values are appended in
// order, one service call each; the list knows no names (a parameter name is a string value
// of its own). The scene proxy owns its lists directly, so nothing takes a reference to them.
// Needs a loaded renderer service (LoadLfWrapper) for its whole life.
class TLfArgList : public TLfInterfacedObject<ILfArgList> {
public:
    // A new service list with the values appended.
    explicit TLfArgList(std::span<const ArgValue> values = {});
    explicit TLfArgList(std::initializer_list<ArgValue> values)
        : TLfArgList(std::span<const ArgValue>(values.begin(), values.size())) {}
    // Destroys the service list.
    ~TLfArgList() override;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::string GetTypeName() override;

    void AddValues(std::span<const ArgValue> values);
    // Integer, single, double, currency, string and the value objects "LfVector3",
    // "LfVector3Array", "LfVector2Array" and "LfIntArray" are appended; every other kind or
    // type name is skipped without a message.
    void AddValue(const ArgValue& value) override;

    // The service's argument list.
    const uint32_t Handle;

private:
    void AddObject(ILfValue* object);
};
