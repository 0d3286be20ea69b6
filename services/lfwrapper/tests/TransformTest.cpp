// Transforms and N-transforms against known matrices, read back through the points and
// vectors they map.
#include "LfApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using M4 = std::array<std::array<double, 4>, 4>;

// The entries of one family: plain transforms or N-transforms.
struct Family {
    // Printed through SCOPED_TRACE, so a failed check says which of the two families it came from.
    const char* name;
    // Each test pairs every create with a destroy on the same family, since a handle of one family
    // is never handed to the other's entries.
    LfHandle (*create)();
    int32_t (*destroy)(LfHandle);
    int32_t (*compose)(LfHandle, LfHandle, LfHandle);
    int32_t (*assign)(LfHandle, LfHandle);
    int32_t (*alignmentTo)(LfHandle, const double*, const double*);
    int32_t (*alignmentToZ)(LfHandle, const double*);
    int32_t (*scaling)(LfHandle, const double*);
    int32_t (*equal)(LfHandle, LfHandle);
    int32_t (*identity)(LfHandle);
    int32_t (*invert)(LfHandle);
    int32_t (*perspective)(LfHandle, double, double, double, double);
    int32_t (*pTrans)(LfHandle, const double*, double*);
    int32_t (*pTransNL)(LfHandle, const double*, double*);
    int32_t (*reflectionOnXY)(LfHandle);
    int32_t (*translation)(LfHandle, const double*);
    int32_t (*vTrans)(LfHandle, const double*, double*);
    int32_t (*worldToCamera)(LfHandle, const double*, const double*, const double*);
    int32_t (*zero)(LfHandle);
    int32_t (*rotationAroundAxis)(LfHandle, const double*, double);
    int32_t (*rotationAroundX)(LfHandle, double);
    int32_t (*rotationAroundY)(LfHandle, double);
    int32_t (*rotationAroundZ)(LfHandle, double);
};

Family Plain()
{
    const LfApi& a = Lf();
    // The brace list fills the fields in their declared order. Every entry must sit at its field's
    // position, because a swapped pair of entries with the same signature would still compile.
    return {"TRS",           a.CreateTransform,  a.DestroyTransform,  a.TRS_Compose,     a.TRS_Assign,
            a.TRS_AlignmentTo, a.TRS_AlignmentToZ, a.TRS_Scaling,    a.TRS_Equal,       a.TRS_Identity,
            a.TRS_Invert,    a.TRS_Perspective,  a.TRS_PTrans,       a.TRS_PTransNL,    a.TRS_ReflectionOnXY,
            a.TRS_Translation, a.TRS_VTrans,     a.TRS_WorldToCamera, a.TRS_Zero,       a.TRS_RotationAroundAxis,
            a.TRS_RotationAroundX, a.TRS_RotationAroundY, a.TRS_RotationAroundZ};
}

Family Normal()
{
    const LfApi& a = Lf();
    // The same order as Plain with the NTRS entries, so every case and operation below runs once
    // per family.
    return {"NTRS",           a.CreateNTransform,  a.DestroyNTransform,  a.NTRS_Compose,     a.NTRS_Assign,
            a.NTRS_AlignmentTo, a.NTRS_AlignmentToZ, a.NTRS_Scaling,    a.NTRS_Equal,       a.NTRS_Identity,
            a.NTRS_Invert,    a.NTRS_Perspective,  a.NTRS_PTrans,       a.NTRS_PTransNL,    a.NTRS_ReflectionOnXY,
            a.NTRS_Translation, a.NTRS_VTrans,     a.NTRS_WorldToCamera, a.NTRS_Zero,       a.NTRS_RotationAroundAxis,
            a.NTRS_RotationAroundX, a.NTRS_RotationAroundY, a.NTRS_RotationAroundZ};
}

// The matrix of a transform: its affine rows from the images of the origin and the unit
// points (PTransNL), the last row from PTrans where the divide shows it (not needed here:
// every case but the perspective has 0 0 0 1).
M4 AffineRows(const Family& f, LfHandle t)
{
    M4 m{};
    double origin[3] = {0, 0, 0}, o[3];
    // The origin's image is the translation column. Each unit point's image minus it gives one
    // column of the linear part: for translation (1,2,3), x maps to (2,2,3), so column 0 is
    // (1,0,0).
    EXPECT_EQ(f.pTransNL(t, origin, o), 1);
    for (int col = 0; col < 3; ++col) {
        double unit[3] = {0, 0, 0}, p[3];
        unit[col] = 1;
        EXPECT_EQ(f.pTransNL(t, unit, p), 1);
        for (int row = 0; row < 3; ++row)
            m[row][col] = p[row] - o[row];
    }
    for (int row = 0; row < 3; ++row)
        m[row][3] = o[row];
    // The last row is set rather than read, so only affine results are checked here; the
    // perspective divide has its own test.
    m[3] = {0, 0, 0, 1};
    return m;
}

struct TransformCase {
    const char* name;
    // Applies the case's transform to a fresh handle and returns the entry's status, which must be
    // 1.
    std::function<int32_t(const Family&, LfHandle)> set;
    M4 expected;
};

const double s3 = 1 / std::sqrt(3.0);

std::vector<TransformCase> Cases()
{
    auto vec = [](double x, double y, double z) { return std::array<double, 3>{x, y, z}; };
    (void)vec;
    // Expected matrices are row-major, with a point's images as columns. Rotating 90 degrees about
    // z sends x to (0,1,0), which is column 0. The diagonal axis (2,2,2) is not of unit length,
    // and the 120-degree turn sends x to y, y to z and z to x.
    return {
        {"identity", [](const Family& f, LfHandle t) { return f.identity(t); },
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"translation", [](const Family& f, LfHandle t) { double o[3] = {1, 2, 3}; return f.translation(t, o); },
         {{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}}},
        {"scaling", [](const Family& f, LfHandle t) { double s[3] = {2, 3, 4}; return f.scaling(t, s); },
         {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}}},
        {"rotation about x", [](const Family& f, LfHandle t) { return f.rotationAroundX(t, 90); },
         {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}},
        {"rotation about y", [](const Family& f, LfHandle t) { return f.rotationAroundY(t, 90); },
         {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}}},
        {"rotation about z", [](const Family& f, LfHandle t) { return f.rotationAroundZ(t, 90); },
         {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"rotation about z, -30 degrees", [](const Family& f, LfHandle t) { return f.rotationAroundZ(t, -30); },
         {{{std::sqrt(3.0) / 2, 0.5, 0, 0}, {-0.5, std::sqrt(3.0) / 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"rotation about the diagonal",
         [](const Family& f, LfHandle t) { double a[3] = {2, 2, 2}; return f.rotationAroundAxis(t, a, 120); },
         {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}},
        {"alignment of x to y",
         [](const Family& f, LfHandle t) { double a[3] = {3, 0, 0}, b[3] = {0, 0.5, 0}; return f.alignmentTo(t, a, b); },
         {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"alignment of x to -x",
         [](const Family& f, LfHandle t) { double a[3] = {1, 0, 0}, b[3] = {-1, 0, 0}; return f.alignmentTo(t, a, b); },
         {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {"alignment of y to z", [](const Family& f, LfHandle t) { double d[3] = {0, 2, 0}; return f.alignmentToZ(t, d); },
         {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}},
        {"reflection on xy", [](const Family& f, LfHandle t) { return f.reflectionOnXY(t); },
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}},
        {"world to camera",
         [](const Family& f, LfHandle t) {
             // The eye lies 5 from the aim. Row 2 is eye/5 with -5 added, so the eye maps to depth
             // 0.8*4 + 0.6*3 - 5 = 0 and the aim to -5.
             double eye[3] = {4, 0, 3}, aim[3] = {0, 0, 0}, up[3] = {0, 0, 1};
             return f.worldToCamera(t, eye, aim, up);
         },
         // x: to the right (+y seen from +x), y: up, z: back toward the eye.
         {{{0, 1, 0, 0}, {-0.6, 0, 0.8, 0}, {0.8, 0, 0.6, -5}, {0, 0, 0, 1}}}},
        {"zero", [](const Family& f, LfHandle t) { return f.zero(t); }, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}}},
    };
}

class Transforms : public testing::TestWithParam<TransformCase> {};

// Each table case becomes one test run against both families.
TEST_P(Transforms, GiveTheKnownMatrixInBothFamilies)
{
    for (const Family& f : {Plain(), Normal()}) {
        SCOPED_TRACE(f.name);
        LfHandle t = f.create();
        // A zero handle means the create failed, and nothing below could run on it.
        ASSERT_NE(t, 0u);
        ASSERT_EQ(GetParam().set(f, t), 1);
        M4 m = AffineRows(f, t);
        if (std::string(GetParam().name) == "zero")
            m[3] = {0, 0, 0, 1}; // the zero matrix has no last row to read
        // The 1e-12 tolerance covers sine and cosine of whole degrees, which do not give exact
        // zeros in doubles.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m[r][c], GetParam().expected[r][c], 1e-12) << "row " << r << " column " << c;
        f.destroy(t);
    }
}

// Each case's name passes through TestName to name its test, and gtest needs the resulting names
// to be distinct.
INSTANTIATE_TEST_SUITE_P(Table, Transforms, testing::ValuesIn(Cases()), [](const auto& info) { return TestName(info.param.name); });

TEST(TransformOps, ComposeInvertEqualAndAssign)
{
    for (const Family& f : {Plain(), Normal()}) {
        SCOPED_TRACE(f.name);
        LfHandle move = f.create(), scale = f.create(), both = f.create(), copy = f.create();
        double o[3] = {1, 0, 0}, s[3] = {2, 2, 2};
        f.translation(move, o);
        f.scaling(scale, s);
        // Compose(t, first, then): the first is applied first.
        ASSERT_EQ(f.compose(both, move, scale), 1);
        double p[3] = {0, 0, 0}, out[3];
        f.pTransNL(both, p, out);
        EXPECT_DOUBLE_EQ(out[0], 2);
        // Inverting brings the point back; inverting twice gives an equal transform.
        ASSERT_EQ(f.assign(copy, both), 1);
        EXPECT_EQ(f.equal(copy, both), 1);
        // Inverting halves and then subtracts 1, so (2,0,0) goes back to the origin.
        ASSERT_EQ(f.invert(copy), 1);
        EXPECT_EQ(f.equal(copy, both), 0);
        double back[3];
        f.pTransNL(copy, out, back);
        EXPECT_NEAR(back[0], 0, 1e-15);
        f.invert(copy);
        EXPECT_EQ(f.equal(copy, both), 1);
        // Four quarter turns about any axis are the identity.
        LfHandle turn = f.create(), total = f.create();
        double axis[3] = {1, 2, 3};
        f.rotationAroundAxis(turn, axis, 90);
        for (int i = 0; i < 4; ++i)
            f.compose(total, total, turn);
        LfHandle id = f.create();
        EXPECT_EQ(f.equal(total, id), 1);
        // A singular matrix is not inverted and stays as it was.
        f.zero(copy);
        // The failure is reported on standard error. Capturing it both checks the message and
        // keeps it out of the test output.
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.invert(copy), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("singular"), std::string::npos);
        // The zero matrix is unchanged by the failed invert, so (1,0,0) still maps to 0.
        f.vTrans(copy, o, out);
        EXPECT_EQ(out[0], 0);
        // Vectors ignore the translation; in and out may share their storage.
        double v[3] = {0, 1, 0};
        // The scale doubles y, and the translation of both must not reach a vector.
        f.vTrans(both, v, v);
        EXPECT_DOUBLE_EQ(v[1], 2);
        // Destroys all seven handles made in this iteration.
        for (LfHandle t : {move, scale, both, copy, turn, total, id})
            f.destroy(t);
    }
}

TEST(TransformOps, PerspectiveDividesByDepth)
{
    const LfApi& a = Lf();
    LfHandle t = a.CreateTransform();
    // Per the cases below, the arguments act as a 90-degree angle, aspect 2, near 1 and far 10. At
    // depth 1 the half-height is tan 45 = 1 and the half-width is 2.
    ASSERT_EQ(a.TRS_Perspective(t, 90, 2, 1, 10), 1);
    struct {
        double in[3], out[3];
    } cases[] = {
        {{0, 0, -1}, {0, 0, -1}},   // the near plane
        {{0, 0, -10}, {0, 0, 1}},   // the far plane
        {{2, 1, -1}, {1, 1, -1}},   // the corner of the near plane (aspect 2)
        {{4, -2, -2}, {1, -1, 1.0 / 9}},      // depth 2: (22/9 - 20/9) / 2
    };
    for (const auto& c : cases) {
        double out[3];
        // For depth 2, w is 2: x 4/(2*2) = 1, y -2/2 = -1, and z (22/9 - 20/9)/2 = 1/9.
        ASSERT_EQ(a.TRS_PTrans(t, c.in, out), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-12);
    }
    // A point in the eye's plane has w = 0.
    double eye[3] = {1, 1, 0}, out[3];
    testing::internal::CaptureStderr();
    // z = 0 gives w = 0, so there is nothing to divide by and the entry returns 0.
    EXPECT_EQ(a.TRS_PTrans(t, eye, out), 0);
    // A 180-degree angle and near beyond far are both refused with status 0.
    EXPECT_EQ(a.TRS_Perspective(t, 180, 1, 1, 10), 0);
    EXPECT_EQ(a.TRS_Perspective(t, 60, 1, 10, 1), 0);
    // The refusals' messages are captured only to keep them quiet.
    testing::internal::GetCapturedStderr();
    a.DestroyTransform(t);
}

TEST(TransformOps, NormalsFollowTheInverseTranspose)
{
    const LfApi& a = Lf();
    LfHandle t = a.CreateNTransform();
    // Squashing y by 2 tilts the normal of the plane x + y = 0 toward y.
    double s[3] = {1, 0.5, 1}, n[3] = {1, 1, 0}, out[3];
    a.NTRS_Scaling(t, s);
    // Normals take the inverse transpose, diag(1,2,1), so (1,1,0) becomes (1,2,0) rather than the
    // (1,0.5,0) a vector would give.
    ASSERT_EQ(a.NTRS_NTrans(t, n, out), 1);
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 2);
    EXPECT_DOUBLE_EQ(out[2], 0);
    // The normal stays square to the transformed plane's directions.
    double d[3] = {1, -1, 0}, dt[3];
    a.NTRS_VTrans(t, d, dt);
    // d lies in the plane and becomes (1,-0.5,0), and 1*1 + 2*(-0.5) = 0.
    EXPECT_DOUBLE_EQ(out[0] * dt[0] + out[1] * dt[1] + out[2] * dt[2], 0);
    // Rotations carry normals as they carry vectors; translations do not move them.
    double o[3] = {5, 5, 5};
    a.NTRS_Translation(t, o);
    // The result (1,1) rather than (1,2) shows that Translation replaces the earlier scaling
    // instead of composing with it.
    a.NTRS_NTrans(t, n, out);
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 1);
    a.NTRS_RotationAroundZ(t, 90);
    // The rotation again replaces the whole transform: 90 degrees about z sends (1,-1,0) to
    // (1,1,0).
    a.NTRS_NTrans(t, d, out);
    EXPECT_NEAR(out[0], 1, 1e-15);
    EXPECT_NEAR(out[1], 1, 1e-15);
    a.DestroyNTransform(t);
}

} // namespace
