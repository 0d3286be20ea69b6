/*
 * Builds a renderer service argument list from tagged values. The constructor creates the service
 * list, then AddValues walks the array and AddValue turns each value into one typed append call on
 * Handle. Value objects go through AddObject, which picks the call by the object's type name. The
 * destructor destroys the service list, so the loaded service entries must stay valid until then.
 */
#include "lf/LfArgList.h"

#include <cstring>
#include <memory>

#include "lf/LfWrapperLoader.h"

// Handle is created before the body runs, and a destructor never runs when a constructor body
// throws, hence the explicit cleanup in the catch.
TLfArgList::TLfArgList(std::span<const ArgValue> values)
    : Handle(LfWrapperEntries.CreateArgList()) {
    try {
        AddValues(values);
    } catch (...) {
        // Only a value object can raise here; the service list must not outlive the object.
        LfWrapperEntries.DestroyArgList(Handle);
        throw;
    }
}

TLfArgList::~TLfArgList() { LfWrapperEntries.DestroyArgList(Handle); }

HRESULT TLfArgList::QueryInterface(const GUID& iid, void** object) {
    static constexpr GUID identities[] = {IID_ILfArgList, IID_ILfValue, IID_IUnknown};
    return Answer(iid, object, identities);
}

std::string TLfArgList::GetTypeName() { return LfArgListTypeName; }

void TLfArgList::AddValues(std::span<const ArgValue> values) {
    for (const ArgValue& value : values) AddValue(value);
}

void TLfArgList::AddValue(const ArgValue& value) {
    const auto& lf = LfWrapperEntries;
    // Kinds without a case, such as Boolean, SmallInt, WideString, Null or Empty, reach default
    // and append nothing, so they leave no slot in the list.
    switch (value.Kind()) {
    case ArgKind::Integer:
        lf.AL_Add_Int(Handle, value.AsInteger());
        break;
    case ArgKind::Single:
        // A single is widened to double because the same float call takes singles, doubles and
        // currency.
        lf.AL_Add_Float(Handle, static_cast<double>(value.AsSingle()));
        break;
    case ArgKind::Double:
        lf.AL_Add_Float(Handle, value.AsDouble());
        break;
    case ArgKind::Currency:
        // Currency holds the value times 10000: a scaled 12345 arrives as 1.2345.
        lf.AL_Add_Float(Handle, static_cast<double>(value.CurrencyScaled()) / 10000.0);
        break;
    case ArgKind::Object:
        AddObject(value.Object());
        break;
    case ArgKind::String: {
        // The service copies the text during the call.
        const std::string& text = value.Text();
        auto buffer = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(buffer.get(), text.data(), text.size());
        buffer[text.size()] = '\0';
        // buffer lives until the end of this case block, so it outlives the service call.
        lf.AL_Add_String(Handle, buffer.get());
        break;
    }
    default:
        break;
    }
}

void TLfArgList::AddObject(ILfValue* object) {
    if (!object) return; // a value-object kind without an object: nothing to pass
    const auto& lf = LfWrapperEntries;
    // The type name alone decides each cast below; QueryInterface is not asked.
    const std::string type = object->GetTypeName();
    if (type == LfVector3TypeName) {
        Vector3 triple{};
        static_cast<ILfVector3*>(object)->GetComponents(triple);
        // &triple.x passes all three doubles as one address; the static_assert on Vector3 keeps
        // them contiguous.
        lf.AL_Add_Vector3(Handle, &triple.x);
        return;
    }
    // All three array entries can be assigned to this one pointer type, so they share the
    // signature (list, count, array handle).
    decltype(lf.AL_Add_IntArray2) addArray = nullptr;
    if (type == LfVector3ArrayTypeName) addArray = lf.AL_Add_Vector3Array2;
    else if (type == LfVector2ArrayTypeName) addArray = lf.AL_Add_Vector2Array2;
    else if (type == LfIntArrayTypeName) addArray = lf.AL_Add_IntArray2;
    else return;
    // The type name identifies an array value; fifth operation first, then the sixth.
    auto* array = static_cast<ILfArrayValue*>(object);
    const uint32_t arrayHandle = array->GetArrayHandle();
    const uint32_t count = array->GetCount();
    addArray(Handle, count, arrayHandle);
}
