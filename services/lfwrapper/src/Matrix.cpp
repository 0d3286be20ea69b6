/*
 * Builds the standard transforms (translation, scaling, rotation, alignment, camera, perspective)
 * and implements inversion, the normal matrix and point and vector mapping. Determinant and
 * Inverse both rest on the Minor helper, which expands 3x3 minors of the 4x4 array. Rotation takes
 * its sine and cosine from SinCosDegrees, so quarter turns come out exact, and Alignment builds on
 * Rotation.
 */
#include "Matrix.h"

#include <algorithm>

namespace lf {

namespace {
constexpr double kPi = 3.14159265358979323846;
double Radians(double degrees) { return degrees * (kPi / 180.0); }

// An exact zero for the sine or cosine of whole multiples of 90 degrees, so that quarter
// turns give clean matrices.
void SinCosDegrees(double degrees, double* s, double* c)
{
    // fmod keeps the sign of its argument, so -90 gives -90 and is moved to 270 before the exact
    // cases are checked.
    double r = std::fmod(degrees, 360.0);
    if (r < 0)
        r += 360.0;
    if (r == 0) { *s = 0; *c = 1; return; }
    if (r == 90) { *s = 1; *c = 0; return; }
    if (r == 180) { *s = 0; *c = -1; return; }
    if (r == 270) { *s = -1; *c = 0; return; }
    *s = std::sin(Radians(r));
    *c = std::cos(Radians(r));
}
} // namespace

Mat4 Mat4::Zero()
{
    Mat4 z;
    for (auto& row : z.m)
        for (double& v : row)
            v = 0;
    return z;
}

Mat4 Mat4::Translation(Vec3 o)
{
    Mat4 t;
    t.m[0][3] = o.x;
    t.m[1][3] = o.y;
    t.m[2][3] = o.z;
    return t;
}

Mat4 Mat4::Scaling(Vec3 f)
{
    Mat4 s;
    s.m[0][0] = f.x;
    s.m[1][1] = f.y;
    s.m[2][2] = f.z;
    return s;
}

Mat4 Mat4::Rotation(Vec3 axis, double degrees)
{
    Vec3 a = Normalize(axis);
    double s, c;
    SinCosDegrees(degrees, &s, &c);
    // With a unit axis a, each entry is t·a_i·a_j plus c on the diagonal, plus or minus s times an
    // axis component off it; about z with 90 degrees this gives x to y.
    double t = 1 - c;
    Mat4 r;
    r.m[0][0] = t * a.x * a.x + c;
    r.m[0][1] = t * a.x * a.y - s * a.z;
    r.m[0][2] = t * a.x * a.z + s * a.y;
    r.m[1][0] = t * a.x * a.y + s * a.z;
    r.m[1][1] = t * a.y * a.y + c;
    r.m[1][2] = t * a.y * a.z - s * a.x;
    r.m[2][0] = t * a.x * a.z - s * a.y;
    r.m[2][1] = t * a.y * a.z + s * a.x;
    r.m[2][2] = t * a.z * a.z + c;
    return r;
}

Mat4 Mat4::Alignment(Vec3 from, Vec3 to)
{
    Vec3 f = Normalize(from), t = Normalize(to);
    Vec3 axis = Cross(f, t);
    // Rounding can push the dot product of two unit vectors just past 1, so it is clamped.
    double s = Length(axis), c = std::clamp(Dot(f, t), -1.0, 1.0);
    // A near-zero cross product means the directions are parallel and give no usable axis:
    // identical ones need no turn, and opposite ones need a half turn.
    if (s < 1e-12) {
        if (c > 0)
            return Identity();
        // Opposite directions: a half turn about any axis perpendicular to from.
        Vec3 helper = std::fabs(f.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        return Rotation(Cross(f, helper), 180);
    }
    // atan2 of the sine and cosine gives the angle between the directions, from 0 to 180 degrees,
    // more accurately than acos near either end.
    return Rotation(axis, std::atan2(s, c) * (180.0 / kPi));
}

Mat4 Mat4::ReflectionOnXY()
{
    Mat4 r;
    r.m[2][2] = -1;
    return r;
}

Mat4 Mat4::WorldToCamera(Vec3 eye, Vec3 aim, Vec3 up)
{
    Vec3 f = Normalize(aim - eye);
    Vec3 r = Normalize(Cross(f, up));
    Vec3 u = Cross(r, f);
    Mat4 v;
    double rows[3][3] = {{r.x, r.y, r.z}, {u.x, u.y, u.z}, {-f.x, -f.y, -f.z}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v.m[i][j] = rows[i][j];
    v.m[0][3] = -Dot(r, eye);
    v.m[1][3] = -Dot(u, eye);
    // The rows are r, u and -f, so each translation entry is minus that row dotted with eye; for
    // the third row that is f·eye, which puts eye at the origin.
    v.m[2][3] = Dot(f, eye);
    return v;
}

Mat4 Mat4::Perspective(double fovYDegrees, double aspect, double zNear, double zFar)
{
    // f is the cotangent of half the field of view: 90 degrees gives f = 1.
    double f = 1.0 / std::tan(Radians(fovYDegrees) / 2);
    Mat4 p = Zero();
    p.m[0][0] = f / aspect;
    p.m[1][1] = f;
    // These two entries together with m[3][2] = -1 send z = -zNear to -1 and z = -zFar to +1 after
    // the divide.
    p.m[2][2] = (zFar + zNear) / (zNear - zFar);
    p.m[2][3] = 2 * zFar * zNear / (zNear - zFar);
    p.m[3][2] = -1;
    return p;
}

bool Mat4::IsIdentity() const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != (i == j ? 1.0 : 0.0))
                return false;
    return true;
}

bool Mat4::IsFinite() const
{
    for (const auto& row : m)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

namespace {
// The 3x3 minor without row r and column c of the 4x4 matrix.
double Minor(const double m[4][4], int r, int c)
{
    double s[3][3];
    for (int i = 0, si = 0; i < 4; ++i) {
        if (i == r)
            continue;
        for (int j = 0, sj = 0; j < 4; ++j) {
            if (j == c)
                continue;
            s[si][sj++] = m[i][j];
        }
        ++si;
    }
    return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
           s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
           s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}
} // namespace

double Mat4::Determinant() const
{
    double d = 0;
    for (int j = 0; j < 4; ++j)
        d += ((j % 2) ? -1 : 1) * m[0][j] * Minor(m, 0, j);
    return d;
}

bool Mat4::Inverse(Mat4* out) const
{
    double det = Determinant();
    // scale is the largest absolute entry; comparing det with scale to the fourth makes the test
    // independent of uniform scaling, so a matrix of all 1000s and one of all 1s are judged alike.
    double scale = 0;
    for (const auto& row : m)
        for (double v : row)
            scale = std::max(scale, std::fabs(v));
    // Singular, or so nearly singular that the result would be meaningless.
    if (det == 0 || !std::isfinite(det) || std::fabs(det) <= 1e-14 * scale * scale * scale * scale)
        return false;
    Mat4 inv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            inv.m[j][i] = (((i + j) % 2) ? -1 : 1) * Minor(m, i, j) / det;
    *out = inv;
    return true;
}

Mat4 Mat4::Transposed() const
{
    Mat4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[i][j] = m[j][i];
    return t;
}

Mat4 Mat4::NormalMatrix() const
{
    // Cofactors of the upper 3x3 block; divided by its determinant they are the inverse
    // transpose.
    const auto& a = m;
    double c[3][3] = {
        {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[1][2] * a[2][0] - a[1][0] * a[2][2],
         a[1][0] * a[2][1] - a[1][1] * a[2][0]},
        {a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
         a[0][1] * a[2][0] - a[0][0] * a[2][1]},
        {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
         a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    double det = a[0][0] * c[0][0] + a[0][1] * c[0][1] + a[0][2] * c[0][2];
    // A singular block leaves k at 1, so the plain cofactor matrix is returned; it still carries
    // normals in the right direction.
    double k = det != 0 ? 1.0 / det : 1.0;
    Mat4 n;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            n.m[i][j] = c[i][j] * k;
    return n;
}

Vec3 Mat4::Point(Vec3 p) const
{
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Vec3 Mat4::ProjectPoint(Vec3 p) const
{
    Vec3 q = Point(p);
    double w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
    return w != 0 ? q * (1.0 / w) : q;
}

Vec3 Mat4::Vector(Vec3 v) const
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r = Mat4::Zero();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

bool NearlyEqual(const Mat4& a, const Mat4& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double x = a.m[i][j], y = b.m[i][j];
            // The tolerance floors at 1, so near zero it becomes an absolute 1e-9.
            if (std::fabs(x - y) > 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)}))
                return false;
        }
    return true;
}

} // namespace lf
