#pragma once
// 4x4 matrices acting on column vectors (p' = M p), row-major storage: m[row][column].
#include "Common.h"

namespace lf {

struct Mat4 {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Mat4 Identity() { return Mat4{}; }
    static Mat4 Zero();
    static Mat4 Translation(Vec3 offset);
    static Mat4 Scaling(Vec3 factors);
    // Rotation by degrees about an axis through the origin, counter-clockwise when the axis
    // points at the viewer. The axis must not be the zero vector.
    static Mat4 Rotation(Vec3 axis, double degrees);
    // The rotation that takes direction from onto direction to (both non-zero).
    static Mat4 Alignment(Vec3 from, Vec3 to);
    // Maps z to -z.
    static Mat4 ReflectionOnXY();
    // Camera space: the eye at the origin, x to the right, y up, looking along -z. up must
    // not be parallel to aim - eye, and eye must differ from aim.
    static Mat4 WorldToCamera(Vec3 eye, Vec3 aim, Vec3 up);
    // The usual projection of camera space (looking along -z) onto clip space: the visible
    // frustum goes to -1..1 in x, y and z after the divide by w.
    static Mat4 Perspective(double fovYDegrees, double aspect, double zNear, double zFar);

    bool IsIdentity() const;
    bool IsFinite() const;
    double Determinant() const;
    // False (and *out untouched) when the matrix is singular.
    bool Inverse(Mat4* out) const;
    Mat4 Transposed() const;
    // The matrix that carries normals: the inverse transpose of the upper 3x3 block, or its
    // cofactor matrix when that block is singular. No translation.
    Mat4 NormalMatrix() const;

    Vec3 Point(Vec3 p) const; // affine part only, no divide
    Vec3 ProjectPoint(Vec3 p) const; // with the divide by w (w = 0 leaves the affine result)
    Vec3 Vector(Vec3 v) const; // upper 3x3 only
};

Mat4 operator*(const Mat4& a, const Mat4& b);
// Element-wise equal within a relative tolerance of 1e-9.
bool NearlyEqual(const Mat4& a, const Mat4& b);

} // namespace lf
