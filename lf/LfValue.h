#pragma once
// Reference-counted value objects handed to the renderer service's argument lists, and
// ArgValue, the tagged value of which argument arrays are made.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

// ---- Interface identities and the reference-counted interface base ------------------------

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

inline constexpr GUID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_ILfValue{
    0xDA9FD9A1, 0x32B7, 0x11D4, {0x90, 0xDC, 0x00, 0x40, 0x26, 0x50, 0x9E, 0x0C}};
inline constexpr GUID IID_ILfVector3{
    0xDA9FD9A0, 0x32B7, 0x11D4, {0x90, 0xDC, 0x00, 0x40, 0x26, 0x50, 0x9E, 0x0C}};
inline constexpr GUID IID_ILfArgList{
    0x55911BE3, 0x3251, 0x11D4, {0x8D, 0x3A, 0x00, 0x60, 0x97, 0x6A, 0x49, 0xA4}};

// The first three operations of every value interface. An object starts with no reference,
// AddRef and Release give the new count, and the release of the last reference frees it.
// QueryInterface gives a new reference through *object (nullptr and E_NOINTERFACE when the
// object does not implement the interface).
// Interfaces have no virtual destructor, so that their operations keep their places:
// objects are freed by their own Release.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Holds one reference to an interface; copying takes another, destruction releases it.
template <class T>
class LfRef {
public:
    LfRef() = default;
    LfRef(std::nullptr_t) {}
    // Takes a new reference to p.
    explicit LfRef(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    LfRef(const LfRef& other) : LfRef(other.p_) {}
    LfRef(LfRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    LfRef(const LfRef<U>& other) : LfRef(static_cast<T*>(other.Get())) {}
    ~LfRef() {
        if (p_) p_->Release();
    }
    LfRef& operator=(LfRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference that the caller already holds (as QueryInterface gives one).
    static LfRef Adopt(T* p) {
        LfRef r;
        r.p_ = p;
        return r;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Asks an object for another of its interfaces; empty when it has none.
template <class T>
LfRef<T> LfQuery(IUnknown* object, const GUID& iid) {
    void* p = nullptr;
    if (!object || object->QueryInterface(iid, &p) != S_OK) return {};
    return LfRef<T>::Adopt(static_cast<T*>(p));
}

// ---- Value interfaces --------------------------------------------------------------------

// Type names of the values that argument lists understand.
inline constexpr const char* LfVector3TypeName = "LfVector3";
inline constexpr const char* LfArgListTypeName = "LfArgList";
inline constexpr const char* LfVector3ArrayTypeName = "LfVector3Array";
inline constexpr const char* LfVector2ArrayTypeName = "LfVector2Array";
inline constexpr const char* LfIntArrayTypeName = "LfIntArray";

class ILfValue : public IUnknown {
public:
    virtual std::string GetTypeName() = 0;

protected:
    ~ILfValue() = default;
};

// Three doubles x, y, z without gaps: the renderer service receives a vector as the address
// of such a triple.
struct Vector3 {
    double x;
    double y;
    double z;
};
static_assert(sizeof(Vector3) == 3 * sizeof(double));

class ILfVector3 : public ILfValue {
public:
    // index 0, 1, 2 for x, y, z
    virtual void SetComponent(int32_t index, double value) = 0;
    virtual double GetComponent(int32_t index) = 0;
    virtual void GetComponents(Vector3& out) = 0;

protected:
    ~ILfVector3() = default;
};

// An array value ("LfVector3Array", "LfVector2Array", "LfIntArray"): a renderer service
// array and how many of its elements to pass. An argument list relies only on these two
// operations, the fifth and sixth counted from QueryInterface, and identifies an array
// value by its type name alone.
class ILfArrayValue : public ILfValue {
public:
    // The service's array handle.
    virtual uint32_t GetArrayHandle() = 0;
    // The number of leading elements to pass.
    virtual uint32_t GetCount() = 0;

protected:
    ~ILfArrayValue() = default;
};

// ---- ArgValue ------------------------------------------------------------------------------

// The kinds of a tagged value, by the variant type codes; 256 marks an 8-bit string.
enum class ArgKind : uint16_t {
    Empty = 0,
    Null = 1,
    SmallInt = 2,
    Integer = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    WideString = 8,
    Boolean = 11,
    Object = 13,
    Byte = 17,
    Int64 = 20,
    String = 256,
};

// One element of a scene element's argument array. Argument lists convert integer, single,
// double, currency, value object and string, and skip every other kind. A value that carries
// an object holds a reference to it.
class ArgValue {
public:
    ArgValue() = default; // Empty
    ArgValue(int32_t value) : kind_(ArgKind::Integer), integer_(value) {}
    // An identifier given out by a service travels as an integer.
    ArgValue(uint32_t value) : ArgValue(static_cast<int32_t>(value)) {}
    ArgValue(float value) : kind_(ArgKind::Single), real_(value) {}
    ArgValue(double value) : kind_(ArgKind::Double), real_(value) {}
    ArgValue(const char* text) : kind_(ArgKind::String), text_(text ? text : "") {}
    ArgValue(std::string text) : kind_(ArgKind::String), text_(std::move(text)) {}
    ArgValue(ILfValue* object) : kind_(ArgKind::Object), object_(object) {}
    template <class U>
        requires std::is_convertible_v<U*, ILfValue*>
    ArgValue(const LfRef<U>& object) : kind_(ArgKind::Object), object_(object) {}

    // A currency value from its stored integer, the value times 10000.
    static ArgValue Currency(int64_t scaled);
    static ArgValue Boolean(bool value);
    static ArgValue WideString(std::u16string text);
    static ArgValue SmallInt(int16_t value);
    static ArgValue Null();

    ArgKind Kind() const { return kind_; }
    int32_t AsInteger() const { return static_cast<int32_t>(integer_); }
    float AsSingle() const { return static_cast<float>(real_); }
    double AsDouble() const { return real_; }
    int64_t CurrencyScaled() const { return integer_; }
    bool AsBoolean() const { return integer_ != 0; }
    const std::string& Text() const { return text_; }
    const std::u16string& WideText() const { return wide_; }
    ILfValue* Object() const { return object_.Get(); }

private:
    ArgKind kind_ = ArgKind::Empty;
    int64_t integer_ = 0;
    double real_ = 0.0;
    std::string text_;
    std::u16string wide_;
    LfRef<ILfValue> object_;
};

class ILfArgList : public ILfValue {
public:
    // Appends one value to the service's list.
    virtual void AddValue(const ArgValue& value) = 0;

protected:
    ~ILfArgList() = default;
};

// ---- Objects -------------------------------------------------------------------------------

// The reference-counted base of the value objects: the count starts at 0 and the release
// of the last reference frees the object. An object that nothing references may also be
// owned and destroyed directly.
template <class Interface>
class TLfInterfacedObject : public Interface {
public:
    TLfInterfacedObject() = default;
    TLfInterfacedObject(const TLfInterfacedObject&) = delete;
    TLfInterfacedObject& operator=(const TLfInterfacedObject&) = delete;
    virtual ~TLfInterfacedObject() = default;

    uint32_t AddRef() override { return ++refCount_; }
    uint32_t Release() override {
        const uint32_t count = --refCount_;
        if (count == 0) delete this;
        return count;
    }
    uint32_t RefCount() const { return refCount_; }

protected:
    // Answers for Interface under iid and for the identities of its bases in bases.
    HRESULT Answer(const GUID& iid, void** object, std::span<const GUID> identities) {
        if (!object) return E_POINTER;
        for (const GUID& identity : identities) {
            if (identity == iid) {
                *object = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    uint32_t refCount_ = 0;
};

// A three-component vector value, "LfVector3"; components start at 0.0.
class TobjLfVector3 : public TLfInterfacedObject<ILfVector3> {
public:
    TobjLfVector3() = default;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::string GetTypeName() override;
    void SetComponent(int32_t index, double value) override;
    double GetComponent(int32_t index) override;
    void GetComponents(Vector3& out) override;

private:
    double components_[3] = {0.0, 0.0, 0.0};
};

// A new vector (x, y, z); the caller holds the only reference.
LfRef<ILfVector3> MakeLfVector3(double x, double y, double z);
