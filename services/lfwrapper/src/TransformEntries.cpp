// The entries of transforms and N-transforms: setting, composing, inverting and comparing
// their matrices, and mapping points, vectors and normals with them.
#include "EntrySupport.h"
#include "ServiceState.h"

#include "LfWrapper.h"

#include <functional>

using namespace lf;

namespace {

// The common work of the transform entries, for plain and N-transforms alike.
template <class T>
int32_t SetMatrix(const char* entry, HandleTable<T>& table, LfHandle t, const std::function<Mat4()>& make)
{
    // Every setter of both kinds of transform passes through here. The lambda fetches the item,
    // builds the new matrix and checks it before anything is stored. A Failure thrown by make or
    // by the finiteness test therefore leaves the item's matrix as it was. Guard is given the
    // entry's name and 0 for the runs that end in a Failure; a run that finishes returns 1.
    return Guard(entry, int32_t{0}, [&] {
        // The handle t is looked up before make runs. make may itself read t, as Compose does when
        // t is also first or then, and it sees the old matrix because nothing has been assigned
        // yet.
        T& item = table.Get(t);
        Mat4 m = make();
        // The test covers the whole matrix. It catches a result that overflowed even though every
        // argument was finite, such as a scaling by 1e200 composed with itself.
        if (!m.IsFinite())
            throw Failure("the result is not finite");
        item.m = m;
        // Update follows each change of m here, and it follows the fresh item in Create as well.
        // Anything the item derives from m is refreshed only through this call, so a new entry
        // that writes m must call it too.
        item.Update();
        return int32_t{1};
    });
}

// The shared body of the mapping entries (PTrans, PTransNL, VTrans, NTrans). It reads three
// doubles from in, applies map to the item and writes out only when all three results are finite.
// After a Failure, out holds whatever the caller put there.
template <class T>
int32_t MapVector(const char* entry, HandleTable<T>& table, LfHandle t, const double* in, double* out,
                  const std::function<Vec3(const T&, Vec3)>& map)
{
    return Guard(entry, int32_t{0}, [&] {
        const T& item = table.Get(t);
        Vec3 v = ReadVector(in, "vector");
        Vec3 r = map(item, v);
        // The result is checked rather than the matrix alone, because a finite matrix can still
        // overflow on a large input. A projection whose w is tiny but not zero also lands here.
        if (!IsFinite(r))
            throw Failure("the result is not finite");
        WriteVector(out, r);
        return int32_t{1};
    });
}

// Checks the projection's arguments before the matrix is built. Each ReadNumber is called only for
// its checks, and its return value is unused.
Mat4 Perspective(double fov, double aspect, double zNear, double zFar)
{
    ReadNumber(fov, "field of view");
    ReadNumber(aspect, "aspect ratio");
    ReadNumber(zNear, "near distance");
    ReadNumber(zFar, "far distance");
    // Each range is written as the negation of what is allowed, so a NaN that reached this point
    // fails the test too. A fov of 180 and a zNear of 0 are refused, and so is a zFar equal to
    // zNear.
    if (!(fov > 0 && fov < 180))
        throw Failure("the field of view must lie between 0 and 180 degrees");
    if (!(aspect > 0))
        throw Failure("the aspect ratio must be greater than 0");
    if (!(zNear > 0 && zFar > zNear))
        throw Failure("the distances must satisfy 0 < near < far");
    return Mat4::Perspective(fov, aspect, zNear, zFar);
}

// Reads the eye, the aim and the up direction, and refuses the two layouts for which no camera
// orientation follows.
Mat4 WorldToCamera(const double* eye, const double* aim, const double* up)
{
    Vec3 e = ReadVector(eye, "eye"), a = ReadVector(aim, "aim"), u = ReadDirection(up, "up vector");
    // The test is for an exact zero only. An aim 1e-300 from the eye passes here, and the next
    // line normalises that difference.
    if (Length(a - e) == 0)
        throw Failure("the eye and the aim are the same point");
    // For unit vectors the cross product's length is the sine of the angle between them. An up
    // vector pointing along the line of sight or straight against it gives 0 and is refused. For
    // example, with the eye at the origin, the aim at (0,-5,0) and up (0,1,0), the length is 0.
    if (Length(Cross(Normalize(a - e), Normalize(u))) < 1e-9)
        throw Failure("the up vector is parallel to the line of sight");
    return Mat4::WorldToCamera(e, a, u);
}

// Replaces the item's matrix with its inverse, in place. Unlike the setters it does not go through
// SetMatrix, so there is no finiteness test, but it does call Update in the same way.
template <class T>
int32_t Invert(const char* entry, HandleTable<T>& table, LfHandle t)
{
    return Guard(entry, int32_t{0}, [&] {
        T& item = table.Get(t);
        Mat4 inverse;
        // When Inverse reports a singular matrix, the item keeps its old matrix and Update is not
        // called.
        if (!item.m.Inverse(&inverse))
            throw Failure("the transform is singular and has no inverse");
        item.m = inverse;
        item.Update();
        return int32_t{1};
    });
}

// Stores the product then.m * first.m in t. The operands are taken in that order, so the two
// handles are not interchangeable. t may be the same handle as first or as then, because the
// product is formed in full before SetMatrix assigns it.
template <class T>
int32_t Compose(const char* entry, HandleTable<T>& table, LfHandle t, LfHandle first, LfHandle then)
{
    return SetMatrix(entry, table, t, [&] { return table.Get(then).m * table.Get(first).m; });
}

// Compares two matrices of the same table with NearlyEqual. The answer is 1 or 0, and -1 is the
// value handed to Guard for a failed run, such as an unknown handle. This keeps a failure apart
// from an answer of "not equal".
template <class T>
int32_t Equal(const char* entry, HandleTable<T>& table, LfHandle a, LfHandle b)
{
    // Both handles are looked up inside the lambda, so an unknown handle in either place takes the
    // failure path.
    return Guard(entry, int32_t{-1}, [&] { return NearlyEqual(table.Get(a).m, table.Get(b).m) ? 1 : 0; });
}

// The projective mapping behind PTrans. It forms the homogeneous w from the matrix's bottom row so
// that it can refuse exactly w = 0 before Mat4::ProjectPoint is called.
Vec3 ProjectPoint(const Mat4& m, Vec3 p)
{
    // w is the dot product of the bottom row with (p, 1). For a bottom row of (0, 0, 1, 0) and p =
    // (3, 4, 0), w is 0 and the point is refused.
    double w = m.m[3][0] * p.x + m.m[3][1] * p.y + m.m[3][2] * p.z + m.m[3][3];
    if (w == 0)
        throw Failure("the point maps to infinity (w = 0)");
    return m.ProjectPoint(p);
}

} // namespace

extern "C" {

// Stamps out one full set of C entry points for a handle table. P is the prefix of the names (the
// names in messages too, through #P), Type is the item's class, and table names the member of S()
// that holds them. Create builds an item, calls Update and returns the new handle, with 0 for a
// failed run. Every setter builds a whole new matrix, so a call replaces the transform rather than
// composing onto it. PTrans divides by w, whereas PTransNL and VTrans use the matrix's Point and
// Vector mappings with no division.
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

// Plain transforms live in S().transforms under the prefix TRS, and N-transforms live in
// S().ntransforms under the prefix NTRS. Each table gets the same set of entries, so a handle from
// one table is looked up only in its own table.
LF_TRANSFORM_ENTRIES(TRS, Transform, transforms)
LF_TRANSFORM_ENTRIES(NTRS, NTransform, ntransforms)

LF_API int32_t NTRS_NTrans(LfHandle t, const double* normal, double* out)
{
    // The one entry for N-transforms alone. It maps a normal through the item's n with Vector, not
    // through m, so it needs whatever n the item holds besides its matrix. The input passes
    // through the same finiteness checks as the other mappings.
    return MapVector<NTransform>("NTRS_NTrans", S().ntransforms, t, normal, out,
                                 [](const NTransform& x, Vec3 n) { return x.n.Vector(n); });
}

} // extern "C"
