// The service's C entries. Each one checks its arguments, does its work through the scene,
// value and transform classes, and turns every refusal or exception into a message on
// standard error and its failure result.
#include "File.h"
#include "HandleTable.h"
#include "Render.h"
#include "SceneText.h"

#include "LfWrapper.h"

#include <cfenv>
#include <functional>
#include <new>

using namespace lf;

namespace {

// A plain transform; its empty Update lets the shared templates call Update after every change for
// both transform kinds.
struct Transform {
    Mat4 m;
    void Update() {}
};

// A transform that keeps the matrix for normals beside it.
struct NTransform {
    // n is m's normal matrix. Create, SetMatrix, Invert and Compose all call Update after changing
    // m, so n follows m, and NTRS_NTrans maps normals with it.
    Mat4 m, n;
    void Update() { n = m.NormalMatrix(); }
};

// A scene file opened by CreateFileIOAStream. For reading, the whole content is loaded at once,
// and consumed is set after ASCIIServer has read it. For writing, text goes to an AtomicFile that
// DestroyFileIOAStream commits.
struct Stream {
    std::string path;
    bool writing = false;
    std::string content; // what was read
    bool consumed = false;
    std::unique_ptr<AtomicFile> out;
};

// The texture memory a proxy gets when none is asked for: 256 MB, shifted left by 20 bits into
// bytes.
constexpr size_t kDefaultTextureMegabytes = 256;
// 2^26, that is 67,108,864 elements: the most one array copy accepts.
constexpr int32_t kMaxArrayCount = 1 << 26;
// 256 MB: the largest scene file a reading stream loads.
constexpr size_t kMaxSceneText = size_t{256} << 20;

// The handle tables for every kind of object the C entries give out; each table gets its own
// number and a name for its kind.
struct Service {
    HandleTable<Proxy> proxies{0, "scene proxy"};
    HandleTable<ArgList> lists{1, "argument list"};
    HandleTable<Transform> transforms{2, "transform"};
    HandleTable<NTransform> ntransforms{3, "N-transform"};
    HandleTable<Vector3Array> vector3Arrays{4, "vector array"};
    HandleTable<Vector2Array> vector2Arrays{5, "2-vector array"};
    HandleTable<IntArray> intArrays{6, "integer array"};
    HandleTable<Stream> streams{7, "stream"};
};

// One Service for the whole process, built on the first call of any entry; C++ makes the
// construction of a function-local static happen once even if first calls race.
Service& S()
{
    static Service service;
    return service;
}

// Runs an entry's work with every floating-point exception masked (the caller's
// environment is restored afterwards, its pending flags included), so that no trap the
// caller has armed fires inside the service; turns every exception into a message and the
// failure result.
class FloatingPointScope {
public:
    // feholdexcept saves the caller's environment, clears the flags and switches to non-stop mode;
    // the destructor's fesetenv puts the saved environment back on every way out of the scope.
    FloatingPointScope() { std::feholdexcept(&saved_); }
    ~FloatingPointScope() { std::fesetenv(&saved_); }

private:
    std::fenv_t saved_;
};

// noexcept, so nothing thrown inside may reach the C caller; each handler reports the message and
// falls through to return failure, which is 0 for most entries and -1 for a few.
template <class R, class F>
R Guard(const char* entry, R failure, F&& body) noexcept
{
    FloatingPointScope fp;
    try {
        return body();
    } catch (const Failure& e) {
        ReportError(entry, e.what());
    } catch (const std::bad_alloc&) {
        ReportError(entry, "out of memory");
    } catch (const std::exception& e) {
        ReportError(entry, std::string("internal error: ") + e.what());
    } catch (...) {
        ReportError(entry, "internal error");
    }
    return failure;
}

// Reads three doubles from xyz and refuses a null address or a NaN or infinite component; "what"
// names the argument in the message.
Vec3 ReadVector(const double* xyz, const char* what)
{
    if (!xyz)
        throw Failure(std::string("no ") + what + " given (a null address)");
    Vec3 v{xyz[0], xyz[1], xyz[2]};
    if (!IsFinite(v))
        throw Failure(std::string("the ") + what + " has a component that is not a finite number");
    return v;
}

// Works as ReadVector, but also refuses the zero vector, for arguments used as directions.
Vec3 ReadDirection(const double* xyz, const char* what)
{
    Vec3 v = ReadVector(xyz, what);
    if (Length(v) == 0)
        throw Failure(std::string("the ") + what + " is the zero vector");
    return v;
}

double ReadNumber(double value, const char* what)
{
    if (!std::isfinite(value))
        throw Failure(std::string("the ") + what + " is not a finite number");
    return value;
}

// Refuses a null destination before writing the three doubles.
void WriteVector(double* out, Vec3 v)
{
    if (!out)
        throw Failure("no place for the result given (a null address)");
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Copies the C string into a std::string, so the caller's buffer is not used after the call.
std::string ReadText(const char* text, const char* what)
{
    if (!text)
        throw Failure(std::string("no ") + what + " given (a null address)");
    return text;
}

// Handle 0 stands for no argument list and becomes a null pointer; any other handle must name a
// live list.
const ArgList* ListOrNone(LfHandle args)
{
    return args ? &S().lists.Get(args) : nullptr;
}

// The creating entries return identifier 0 on any failure, such as a bad proxy handle, a null type
// or a refused argument.
LfIdent NewElement(const char* entry, LfHandle proxy, const char* type, LfHandle args, Kind kind)
{
    return Guard(entry, LfIdent{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        std::string typeName = ReadText(type, "element type");
        return p.NewElement(kind, typeName, ListOrNone(args));
    });
}

// The common work of the transform entries, for plain and N-transforms alike.
template <class T>
int32_t SetMatrix(const char* entry, HandleTable<T>& table, LfHandle t, const std::function<Mat4()>& make)
{
    // The target handle is looked up before make runs, so a bad handle is reported first. The
    // stored matrix changes only if make succeeds and its result is finite, and Update then
    // refreshes the normal matrix.
    return Guard(entry, int32_t{0}, [&] {
        T& item = table.Get(t);
        Mat4 m = make();
        if (!m.IsFinite())
            throw Failure("the result is not finite");
        item.m = m;
        item.Update();
        return int32_t{1};
    });
}

// Maps a point, vector or normal through a transform. The result is written to out only when it is
// finite, so on failure out is left as it was.
template <class T>
int32_t MapVector(const char* entry, HandleTable<T>& table, LfHandle t, const double* in, double* out,
                  const std::function<Vec3(const T&, Vec3)>& map)
{
    return Guard(entry, int32_t{0}, [&] {
        const T& item = table.Get(t);
        Vec3 v = ReadVector(in, "vector");
        Vec3 r = map(item, v);
        if (!IsFinite(r))
            throw Failure("the result is not finite");
        WriteVector(out, r);
        return int32_t{1};
    });
}

// Each value must first be finite. Then fov must lie strictly between 0 and 180, aspect must be
// above 0, and 0 < near < far must hold: near 0.1 with far 100 passes, while near 0 does not.
Mat4 Perspective(double fov, double aspect, double zNear, double zFar)
{
    ReadNumber(fov, "field of view");
    ReadNumber(aspect, "aspect ratio");
    ReadNumber(zNear, "near distance");
    ReadNumber(zFar, "far distance");
    if (!(fov > 0 && fov < 180))
        throw Failure("the field of view must lie between 0 and 180 degrees");
    if (!(aspect > 0))
        throw Failure("the aspect ratio must be greater than 0");
    if (!(zNear > 0 && zFar > zNear))
        throw Failure("the distances must satisfy 0 < near < far");
    return Mat4::Perspective(fov, aspect, zNear, zFar);
}

// Eye and aim need only be finite, but the up vector must also be non-zero and not parallel to aim
// - eye. Eye (0, 0, 0), aim (0, 0, 5) and up (0, 0, 1) give a zero cross product and are refused.
Mat4 WorldToCamera(const double* eye, const double* aim, const double* up)
{
    Vec3 e = ReadVector(eye, "eye"), a = ReadVector(aim, "aim"), u = ReadDirection(up, "up vector");
    if (Length(a - e) == 0)
        throw Failure("the eye and the aim are the same point");
    if (Length(Cross(Normalize(a - e), Normalize(u))) < 1e-9)
        throw Failure("the up vector is parallel to the line of sight");
    return Mat4::WorldToCamera(e, a, u);
}

// Replaces the matrix by its inverse in place; a singular matrix is left unchanged, and the entry
// returns 0.
template <class T>
int32_t Invert(const char* entry, HandleTable<T>& table, LfHandle t)
{
    return Guard(entry, int32_t{0}, [&] {
        T& item = table.Get(t);
        Mat4 inverse;
        if (!item.m.Inverse(&inverse))
            throw Failure("the transform is singular and has no inverse");
        item.m = inverse;
        item.Update();
        return int32_t{1};
    });
}

template <class T>
int32_t Compose(const char* entry, HandleTable<T>& table, LfHandle t, LfHandle first, LfHandle then)
{
    return Guard(entry, int32_t{0}, [&] {
        T& item = table.Get(t);
        // The product is then * first. Under the column-vector convention that ProjectPoint's w
        // row shows, a point goes through first and then through then. t may be the same handle as
        // first or then, because the product is formed before it is stored.
        Mat4 m = table.Get(then).m * table.Get(first).m;
        if (!m.IsFinite())
            throw Failure("the result is not finite");
        item.m = m;
        item.Update();
        return int32_t{1};
    });
}

template <class T>
int32_t Equal(const char* entry, HandleTable<T>& table, LfHandle a, LfHandle b)
{
    // Returns 1 or 0 for the comparison and -1 for a bad handle, so a failure is not read as
    // "unequal".
    return Guard(entry, int32_t{-1}, [&] { return NearlyEqual(table.Get(a).m, table.Get(b).m) ? 1 : 0; });
}

Vec3 ProjectPoint(const Mat4& m, Vec3 p)
{
    // w is the fourth row applied to (p, 1). Only exactly 0 is refused here; a w so small that the
    // division overflows is caught later by MapVector's finiteness check.
    double w = m.m[3][0] * p.x + m.m[3][1] * p.y + m.m[3][2] * p.z + m.m[3][3];
    if (w == 0)
        throw Failure("the point maps to infinity (w = 0)");
    return m.ProjectPoint(p);
}

template <class Array, class Item>
int32_t AddArray(const char* entry, LfHandle list, HandleTable<Array>& table, LfHandle array, int64_t count)
{
    // The array's items are copied into a new list value, so later changes to the array, or its
    // destruction, leave the list as it was.
    return Guard(entry, int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        const Array& a = table.Get(array);
        // A negative count, which only the whole-array entries pass, takes every item. With 10
        // items, a count of 4 takes the first four and a count of 11 is refused.
        size_t n = count < 0 ? a.items.size() : static_cast<size_t>(count);
        if (n > a.items.size())
            throw Failure("the count " + std::to_string(count) + " exceeds the array's " +
                          std::to_string(a.items.size()) + " elements");
        l.values.emplace_back(std::vector<Item>(a.items.begin(), a.items.begin() + static_cast<ptrdiff_t>(n)));
        return int32_t{1};
    });
}

template <class Array>
LfHandle CreateArray(const char* entry, HandleTable<Array>& table)
{
    // The new array starts empty; the entry returns handle 0 on failure.
    return Guard(entry, LfHandle{0}, [&] { return table.Add(std::make_unique<Array>()); });
}

template <class Array>
int32_t DestroyArray(const char* entry, HandleTable<Array>& table, LfHandle array)
{
    return Guard(entry, int32_t{0}, [&] {
        table.Remove(array);
        return int32_t{1};
    });
}

void CheckCount(int32_t count, const void* values)
{
    // A count of 0 accepts a null address, since nothing is read; any positive count up to 2^26
    // needs a valid one.
    if (count < 0 || count > kMaxArrayCount)
        throw Failure("the count " + std::to_string(count) + " is outside 0 to " + std::to_string(kMaxArrayCount));
    if (count > 0 && !values)
        throw Failure("no values given (a null address)");
}

} // namespace

extern "C" {

// ---- Scene proxy ----

LF_API LfHandle CreateLocalSceneProxy(void)
{
    // 256 MB of texture memory, that is 268,435,456 bytes.
    return Guard("CreateLocalSceneProxy", LfHandle{0},
                 [] { return S().proxies.Add(std::make_unique<Proxy>(kDefaultTextureMegabytes << 20)); });
}

LF_API LfHandle CreateLocalSceneProxyTextureMemory(int32_t megabytes)
{
    return Guard("CreateLocalSceneProxyTextureMemory", LfHandle{0}, [&] {
        // The range is 1 to 65536 MB. The count is widened to size_t before the shift by 20, so
        // 65536 MB is not shifted as a 32-bit int.
        if (megabytes < 1 || megabytes > 65536)
            throw Failure("the texture memory of " + std::to_string(megabytes) + " MB is outside 1 to 65536 MB");
        return S().proxies.Add(std::make_unique<Proxy>(static_cast<size_t>(megabytes) << 20));
    });
}

LF_API int32_t DestroyLocalSceneProxy(LfHandle proxy)
{
    return Guard("DestroyLocalSceneProxy", int32_t{0}, [&] {
        S().proxies.Remove(proxy);
        return int32_t{1};
    });
}

LF_API int32_t LSP_Render(LfHandle proxy, LfIdent camera, int32_t width, int32_t height)
{
    return Guard("LSP_Render", int32_t{0}, [&] {
        // The proxy is only read here, and the image goes to standard output.
        const Proxy& p = S().proxies.Get(proxy);
        RenderImage(p, camera, width, height, stdout);
        return int32_t{1};
    });
}

LF_API int32_t LSP_Radiosity(LfHandle proxy, LfHandle args)
{
    return Guard("LSP_Radiosity", int32_t{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        // Radiosity settings come from an optional argument list; handle 0 passes none.
        p.Radiosity(ListOrNone(args));
        return int32_t{1};
    });
}

LF_API int32_t LSP_AddObject(LfHandle proxy, LfIdent object)
{
    return Guard("LSP_AddObject", int32_t{0}, [&] {
        S().proxies.Get(proxy).AddObject(object);
        return int32_t{1};
    });
}

LF_API int32_t LSP_LightOn(LfHandle proxy, LfIdent light)
{
    return Guard("LSP_LightOn", int32_t{0}, [&] {
        // LightOn and LightOff share SetLight, passing true or false.
        S().proxies.Get(proxy).SetLight(light, true);
        return int32_t{1};
    });
}

LF_API int32_t LSP_LightOff(LfHandle proxy, LfIdent light)
{
    return Guard("LSP_LightOff", int32_t{0}, [&] {
        S().proxies.Get(proxy).SetLight(light, false);
        return int32_t{1};
    });
}

// Makes LSP_<Name>Begin, which opens a block of that kind for an element, and LSP_<Name>End, which
// closes it; End is also told the kind.
#define LF_BLOCK_ENTRIES(Name, KindValue)                                                                     \
    LF_API int32_t LSP_##Name##Begin(LfHandle proxy, LfIdent element)                                         \
    {                                                                                                         \
        return Guard("LSP_" #Name "Begin", int32_t{0}, [&] {                                                  \
            S().proxies.Get(proxy).Begin(KindValue, element);                                                 \
            return int32_t{1};                                                                                \
        });                                                                                                   \
    }                                                                                                         \
    LF_API int32_t LSP_##Name##End(LfHandle proxy)                                                            \
    {                                                                                                         \
        return Guard("LSP_" #Name "End", int32_t{0}, [&] {                                                    \
            S().proxies.Get(proxy).End(KindValue);                                                            \
            return int32_t{1};                                                                                \
        });                                                                                                   \
    }

// Block entries exist only for imagers, materials, interiors and lights.
LF_BLOCK_ENTRIES(Imager, Kind::Imager)
LF_BLOCK_ENTRIES(Material, Kind::Material)
LF_BLOCK_ENTRIES(Interior, Kind::Interior)
LF_BLOCK_ENTRIES(Light, Kind::Light)

LF_API int32_t LSP_TransformBegin(LfHandle proxy, LfHandle transform)
{
    return Guard("LSP_TransformBegin", int32_t{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        const Mat4* m = nullptr;
        // The handle is tried first as a plain transform. Find gives null when it is not one, and
        // the N-transform table's Get then refuses a handle that it does not hold either. Only the
        // matrix m goes to the proxy, not the normal matrix.
        if (const Transform* t = S().transforms.Find(transform))
            m = &t->m;
        else
            m = &S().ntransforms.Get(transform).m;
        p.TransformBegin(*m);
        return int32_t{1};
    });
}

LF_API int32_t LSP_TransformEnd(LfHandle proxy)
{
    return Guard("LSP_TransformEnd", int32_t{0}, [&] {
        S().proxies.Get(proxy).TransformEnd();
        return int32_t{1};
    });
}

// Makes LSP_New<Name>, which creates an element of that kind from a type name and an optional
// argument list.
#define LF_NEW_ENTRY(Name)                                                                                    \
    LF_API LfIdent LSP_New##Name(LfHandle proxy, const char* type, LfHandle args)                             \
    {                                                                                                         \
        return NewElement("LSP_New" #Name, proxy, type, args, Kind::Name);                                    \
    }

// One entry for each kind in LF_ELEMENT_KINDS, in the same order.
LF_NEW_ENTRY(Camera)
LF_NEW_ENTRY(Imager)
LF_NEW_ENTRY(Object)
LF_NEW_ENTRY(Material)
LF_NEW_ENTRY(Pattern)
LF_NEW_ENTRY(Light)
LF_NEW_ENTRY(Texture)
LF_NEW_ENTRY(Trimmer)
LF_NEW_ENTRY(Interface)
LF_NEW_ENTRY(Interior)

// ---- Argument lists ----

LF_API LfHandle CreateArgList(void)
{
    // A new list starts empty; the entry returns handle 0 on failure.
    return Guard("CreateArgList", LfHandle{0}, [] { return S().lists.Add(std::make_unique<ArgList>()); });
}

LF_API int32_t DestroyArgList(LfHandle list)
{
    return Guard("DestroyArgList", int32_t{0}, [&] {
        S().lists.Remove(list);
        return int32_t{1};
    });
}

LF_API int32_t AL_Reset(LfHandle list)
{
    return Guard("AL_Reset", int32_t{0}, [&] {
        // Empties the list but keeps its handle for reuse.
        S().lists.Get(list).values.clear();
        return int32_t{1};
    });
}

LF_API int32_t AL_Compactify(LfHandle list)
{
    return Guard("AL_Compactify", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        // shrink_to_fit is a non-binding request, so memory may stay reserved; each string in the
        // list is asked to shrink too.
        l.values.shrink_to_fit();
        for (ArgValue& v : l.values)
            if (std::string* s = std::get_if<std::string>(&v))
                s->shrink_to_fit();
        return int32_t{1};
    });
}

LF_API int32_t AL_GetSize(LfHandle list)
{
    // Returns -1 on a bad handle, because 0 is a valid size.
    return Guard("AL_GetSize", int32_t{-1},
                 [&] { return static_cast<int32_t>(S().lists.Get(list).values.size()); });
}

LF_API int32_t AL_Add_String(LfHandle list, const char* text)
{
    return Guard("AL_Add_String", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        l.values.emplace_back(ReadText(text, "text"));
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Vector3(LfHandle list, const double* xyz)
{
    return Guard("AL_Add_Vector3", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        // Only finite vectors enter a list, and AL_Add_Float checks its number the same way, while
        // integers need no check.
        l.values.emplace_back(ReadVector(xyz, "vector"));
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Int(LfHandle list, int32_t value)
{
    return Guard("AL_Add_Int", int32_t{0}, [&] {
        S().lists.Get(list).values.emplace_back(value);
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Float(LfHandle list, double value)
{
    return Guard("AL_Add_Float", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        l.values.emplace_back(ReadNumber(value, "number"));
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Vector3Array(LfHandle list, LfHandle array)
{
    // Count -1 adds the whole array as it is at this moment.
    return AddArray<Vector3Array, Vec3>("AL_Add_Vector3Array", list, S().vector3Arrays, array, -1);
}

LF_API int32_t AL_Add_Vector2Array(LfHandle list, LfHandle array)
{
    return AddArray<Vector2Array, Vec2>("AL_Add_Vector2Array", list, S().vector2Arrays, array, -1);
}

LF_API int32_t AL_Add_IntArray(LfHandle list, LfHandle array)
{
    return AddArray<IntArray, int32_t>("AL_Add_IntArray", list, S().intArrays, array, -1);
}

LF_API int32_t AL_Add_Vector3Array2(LfHandle list, uint32_t count, LfHandle array)
{
    // The unsigned count widens to int64_t and stays non-negative, so these entries always take a
    // prefix, refused if it is longer than the array.
    return AddArray<Vector3Array, Vec3>("AL_Add_Vector3Array2", list, S().vector3Arrays, array, count);
}

LF_API int32_t AL_Add_Vector2Array2(LfHandle list, uint32_t count, LfHandle array)
{
    return AddArray<Vector2Array, Vec2>("AL_Add_Vector2Array2", list, S().vector2Arrays, array, count);
}

LF_API int32_t AL_Add_IntArray2(LfHandle list, uint32_t count, LfHandle array)
{
    return AddArray<IntArray, int32_t>("AL_Add_IntArray2", list, S().intArrays, array, count);
}

// ---- Transforms ----

#define LF_TRANSFORM_ENTRIES(P, Type, table)                                                                  \
    LF_API LfHandle Create##Type(void)                                                                        \
    {                                                                                                         \
        return Guard("Create" #Type, LfHandle{0}, [] {                                                        \
            auto item = std::make_unique<Type>();                                                             \
            item->Update();                                                                                   \
            return S().table.Add(std::move(item));                                                            \
        });                                                                                                   \
    }                                                                                                         \
    LF_API int32_t Destroy##Type(LfHandle t)                                                                  \
    {                                                                                                         \
        return Guard("Destroy" #Type, int32_t{0}, [&] {                                                       \
            S().table.Remove(t);                                                                              \
            return int32_t{1};                                                                                \
        });                                                                                                   \
    }                                                                                                         \
    LF_API int32_t P##_Compose(LfHandle t, LfHandle first, LfHandle then)                                     \
    {                                                                                                         \
        return Compose(#P "_Compose", S().table, t, first, then);                                             \
    }                                                                                                         \
    LF_API int32_t P##_Assign(LfHandle t, LfHandle source)                                                    \
    {                                                                                                         \
        return SetMatrix(#P "_Assign", S().table, t, [&] { return S().table.Get(source).m; });                \
    }                                                                                                         \
    LF_API int32_t P##_AlignmentTo(LfHandle t, const double* from, const double* to)                          \
    {                                                                                                         \
        return SetMatrix(#P "_AlignmentTo", S().table, t, [&] {                                               \
            return Mat4::Alignment(ReadDirection(from, "from direction"), ReadDirection(to, "to direction")); \
        });                                                                                                   \
    }                                                                                                         \
    LF_API int32_t P##_AlignmentToZ(LfHandle t, const double* direction)                                      \
    {                                                                                                         \
        return SetMatrix(#P "_AlignmentToZ", S().table, t,                                                    \
                         [&] { return Mat4::Alignment(ReadDirection(direction, "direction"), {0, 0, 1}); });  \
    }                                                                                                         \
    LF_API int32_t P##_Scaling(LfHandle t, const double* factors)                                             \
    {                                                                                                         \
        return SetMatrix(#P "_Scaling", S().table, t,                                                         \
                         [&] { return Mat4::Scaling(ReadVector(factors, "scale factors")); });                \
    }                                                                                                         \
    LF_API int32_t P##_Equal(LfHandle a, LfHandle b) { return Equal(#P "_Equal", S().table, a, b); }          \
    LF_API int32_t P##_Identity(LfHandle t)                                                                   \
    {                                                                                                         \
        return SetMatrix(#P "_Identity", S().table, t, [] { return Mat4::Identity(); });                      \
    }                                                                                                         \
    LF_API int32_t P##_Invert(LfHandle t) { return Invert(#P "_Invert", S().table, t); }                      \
    LF_API int32_t P##_Perspective(LfHandle t, double fovYDegrees, double aspect, double zNear, double zFar)   \
    {                                                                                                         \
        return SetMatrix(#P "_Perspective", S().table, t,                                                     \
                         [&] { return Perspective(fovYDegrees, aspect, zNear, zFar); });                      \
    }                                                                                                         \
    LF_API int32_t P##_PTrans(LfHandle t, const double* point, double* out)                                   \
    {                                                                                                         \
        return MapVector<Type>(#P "_PTrans", S().table, t, point, out,                                        \
                               [](const Type& x, Vec3 p) { return ProjectPoint(x.m, p); });                   \
    }                                                                                                         \
    LF_API int32_t P##_PTransNL(LfHandle t, const double* point, double* out)                                 \
    {                                                                                                         \
        return MapVector<Type>(#P "_PTransNL", S().table, t, point, out,                                      \
                               [](const Type& x, Vec3 p) { return x.m.Point(p); });                           \
    }                                                                                                         \
    LF_API int32_t P##_ReflectionOnXY(LfHandle t)                                                             \
    {                                                                                                         \
        return SetMatrix(#P "_ReflectionOnXY", S().table, t, [] { return Mat4::ReflectionOnXY(); });          \
    }                                                                                                         \
    LF_API int32_t P##_Translation(LfHandle t, const double* offset)                                          \
    {                                                                                                         \
        return SetMatrix(#P "_Translation", S().table, t,                                                     \
                         [&] { return Mat4::Translation(ReadVector(offset, "offset")); });                    \
    }                                                                                                         \
    LF_API int32_t P##_VTrans(LfHandle t, const double* vector, double* out)                                  \
    {                                                                                                         \
        return MapVector<Type>(#P "_VTrans", S().table, t, vector, out,                                       \
                               [](const Type& x, Vec3 v) { return x.m.Vector(v); });                          \
    }                                                                                                         \
    LF_API int32_t P##_WorldToCamera(LfHandle t, const double* eye, const double* aim, const double* up)      \
    {                                                                                                         \
        return SetMatrix(#P "_WorldToCamera", S().table, t, [&] { return WorldToCamera(eye, aim, up); });     \
    }                                                                                                         \
    LF_API int32_t P##_Zero(LfHandle t)                                                                       \
    {                                                                                                         \
        return SetMatrix(#P "_Zero", S().table, t, [] { return Mat4::Zero(); });                              \
    }                                                                                                         \
    LF_API int32_t P##_RotationAroundAxis(LfHandle t, const double* axis, double degrees)                     \
    {                                                                                                         \
        return SetMatrix(#P "_RotationAroundAxis", S().table, t, [&] {                                        \
            return Mat4::Rotation(ReadDirection(axis, "axis"), ReadNumber(degrees, "angle"));                 \
        });                                                                                                   \
    }                                                                                                         \
    LF_API int32_t P##_RotationAroundX(LfHandle t, double degrees)                                            \
    {                                                                                                         \
        return SetMatrix(#P "_RotationAroundX", S().table, t,                                                 \
                         [&] { return Mat4::Rotation({1, 0, 0}, ReadNumber(degrees, "angle")); });            \
    }                                                                                                         \
    LF_API int32_t P##_RotationAroundY(LfHandle t, double degrees)                                            \
    {                                                                                                         \
        return SetMatrix(#P "_RotationAroundY", S().table, t,                                                 \
                         [&] { return Mat4::Rotation({0, 1, 0}, ReadNumber(degrees, "angle")); });            \
    }                                                                                                         \
    LF_API int32_t P##_RotationAroundZ(LfHandle t, double degrees)                                            \
    {                                                                                                         \
        return SetMatrix(#P "_RotationAroundZ", S().table, t,                                                 \
                         [&] { return Mat4::Rotation({0, 0, 1}, ReadNumber(degrees, "angle")); });            \
    }

// Both transform kinds get the same set of entries: TRS_ for plain transforms and NTRS_ for those
// that keep a normal matrix. PTrans divides by w after ProjectPoint's check, PTransNL maps through
// Mat4::Point with no w check, VTrans maps through Mat4::Vector, and AlignmentToZ aligns a
// direction with +Z. Create calls Update, so a new N-transform's normal matrix matches its matrix
// from the start.
LF_TRANSFORM_ENTRIES(TRS, Transform, transforms)
LF_TRANSFORM_ENTRIES(NTRS, NTransform, ntransforms)

LF_API int32_t NTRS_NTrans(LfHandle t, const double* normal, double* out)
{
    // Normals are mapped by n, the normal matrix that Update keeps, not by m.
    return MapVector<NTransform>("NTRS_NTrans", S().ntransforms, t, normal, out,
                                 [](const NTransform& x, Vec3 n) { return x.n.Vector(n); });
}

// ---- Arrays ----

LF_API LfHandle CreateLfVector3Array(void) { return CreateArray("CreateLfVector3Array", S().vector3Arrays); }
// Destroying an array leaves any list it was added to unchanged, because AddArray copies the
// items.
LF_API int32_t DestroyLfVector3Array(LfHandle a) { return DestroyArray("DestroyLfVector3Array", S().vector3Arrays, a); }
LF_API LfHandle CreateLfVector2Array(void) { return CreateArray("CreateLfVector2Array", S().vector2Arrays); }
LF_API int32_t DestroyLfVector2Array(LfHandle a) { return DestroyArray("DestroyLfVector2Array", S().vector2Arrays, a); }
LF_API LfHandle CreateLfIntArray(void) { return CreateArray("CreateLfIntArray", S().intArrays); }
LF_API int32_t DestroyLfIntArray(LfHandle a) { return DestroyArray("DestroyLfIntArray", S().intArrays, a); }

LF_API int32_t V3A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count)
{
    return Guard("V3A_CopyFromOstrelArray", int32_t{0}, [&] {
        Vector3Array& a = S().vector3Arrays.Get(array);
        // The handle is checked first, then the count and the address, before anything is
        // allocated.
        CheckCount(count, values);
        Vector3List items(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // values holds x, y, z for each element, 3 * count doubles in all; element 1, for
            // example, is values[3] to values[5].
            items[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
            if (!IsFinite(items[i]))
                throw Failure("element " + std::to_string(i) + " is not finite");
        }
        // The old contents are replaced only after every element is found finite, so a refusal
        // leaves the array unchanged.
        a.items = std::move(items);
        return int32_t{1};
    });
}

LF_API int32_t V2A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count)
{
    return Guard("V2A_CopyFromOstrelArray", int32_t{0}, [&] {
        Vector2Array& a = S().vector2Arrays.Get(array);
        CheckCount(count, values);
        Vector2List items(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // Two doubles per element, u then v, with the same all-or-nothing replacement.
            items[i] = {values[2 * i], values[2 * i + 1]};
            if (!std::isfinite(items[i].x) || !std::isfinite(items[i].y))
                throw Failure("element " + std::to_string(i) + " is not finite");
        }
        a.items = std::move(items);
        return int32_t{1};
    });
}

LF_API int32_t VIA_CopyFromOstrelArray(LfHandle array, const int32_t* values, int32_t count)
{
    return Guard("VIA_CopyFromOstrelArray", int32_t{0}, [&] {
        IntArray& a = S().intArrays.Get(array);
        CheckCount(count, values);
        // Integers need no finiteness check, and the array takes exactly the count given.
        a.items.assign(values, values + count);
        return int32_t{1};
    });
}

// ---- Second API level ----

LF_API LfHandle CreateFileIOAStream(const char* path, const char* mode)
{
    return Guard("CreateFileIOAStream", LfHandle{0}, [&] {
        auto stream = std::make_unique<Stream>();
        stream->path = ReadText(path, "path");
        std::string m = ReadText(mode, "mode");
        if (stream->path.empty())
            throw Failure("the path is empty");
        // Read mode loads the whole file now, up to 256 MB. Write mode opens an AtomicFile, which
        // is committed when the stream is destroyed.
        if (m == "r" || m == "rb") {
            stream->content = ReadWholeFile(stream->path, "the scene file", kMaxSceneText);
        } else if (m == "w" || m == "wb") {
            stream->writing = true;
            stream->out = std::make_unique<AtomicFile>(stream->path, "the scene file");
        } else {
            throw Failure("unknown mode " + Quote(m) + " (\"r\" or \"w\")");
        }
        // Only a stream whose file opened in the asked mode gets a handle.
        return S().streams.Add(std::move(stream));
    });
}

LF_API int32_t DestroyFileIOAStream(LfHandle stream)
{
    return Guard("DestroyFileIOAStream", int32_t{0}, [&] {
        // Remove hands the stream back, so it is freed when this call ends; a writing stream
        // commits its file first.
        std::unique_ptr<Stream> s = S().streams.Remove(stream);
        if (s->writing)
            s->out->Commit();
        return int32_t{1};
    });
}

LF_API int32_t ASCIIServer(LfHandle proxy, LfHandle stream)
{
    return Guard("ASCIIServer", int32_t{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        Stream& s = S().streams.Get(stream);
        if (s.writing) {
            // Each call on a writing stream writes the proxy's whole scene as text, so two calls
            // write it twice.
            std::string text = WriteSceneText(p);
            s.out->Write(text.data(), text.size());
        } else {
            // A reading stream can be read once. consumed is set only after ReadSceneText
            // succeeds, so a refused read leaves the stream readable.
            if (s.consumed)
                throw Failure("the stream on " + Quote(s.path) + " has been read already");
            ReadSceneText(p, s.content, Quote(s.path));
            s.consumed = true;
        }
        return int32_t{1};
    });
}

} // extern "C"
