#pragma once
// The tracer: the scene prepared for tracing (its surfaces with transform, material and
// interior resolved, its lights), the camera's rays, and the colour one sample sees. Its
// parts live by concept: the camera and its rays in Camera.cpp, the surfaces and the
// intersection of rays with them in Intersection.cpp, the shading in Shading.cpp.
#include "Environment.h"
#include "MetallicRoughness.h"
#include "Scene.h"

#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lf {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxDepth = 6;         // reflection and refraction bounces
// Inside a volume, reflections back in weaker than this (Fresnel) are not followed.
constexpr double kFollowedInnerReflection = 0.2;
constexpr double kMinAlpha = 0.02;   // the sharpest highlight a point light may make

inline const Material& DefaultMaterial()
{
    static const Material m{}; // matte, 0.8 grey
    return m;
}

inline double Schlick(double f0, double cosTheta)
{
    double m = 1 - std::clamp(cosTheta, 0.0, 1.0);
    double m2 = m * m;
    return f0 + (1 - f0) * m2 * m2 * m;
}

inline double FresnelF0(double ior)
{
    double r = (ior - 1) / (ior + 1);
    return r * r;
}

// The microfacet highlight (GGX distribution times height-correlated visibility) for
// roughness width alpha; nh2 is the squared cosine between the normal and the half vector.
inline double Highlight(double alpha, double nl, double nv, double nh2)
{
    double a2 = alpha * alpha;
    double k = nh2 * (a2 - 1) + 1;
    double visDenominator = nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2);
    return 0.5 * a2 / (kPi * k * k * visDenominator);
}

// atan2 for texture coordinates, to within a few units in the last place of libm's but
// several times cheaper: the ratio of the smaller to the larger coordinate is brought to
// within 1/16 of a multiple of 1/8, whose arc tangent comes from a table, and the rest is
// an odd series of six terms (the first term left out is below 2e-17).
inline double TextureAtan2(double y, double x)
{
    static constexpr double kAtanEighths[9] = {0.0,
                                               0.12435499454676144,
                                               0.24497866312686414,
                                               0.35877067027057225,
                                               0.4636476090008061,
                                               0.5585993153435624,
                                               0.6435011087932844,
                                               0.7188299996216245,
                                               0.7853981633974483}; // atan(k / 8)
    double ax = std::fabs(x), ay = std::fabs(y);
    double lo = std::min(ax, ay), hi = std::max(ax, ay);
    if (!(hi > 0) || !std::isfinite(hi))
        return std::atan2(y, x);
    double a = lo / hi; // 0 to 1
    int k = static_cast<int>(a * 8 + 0.5);
    double b = k * 0.125;
    double t = (a - b) / (1 + a * b); // atan(a) = atan(b) + atan(t), |t| <= 1/16
    double t2 = t * t;
    double r = kAtanEighths[k] + t * (1 + t2 * (-1.0 / 3 + t2 * (1.0 / 5 + t2 * (-1.0 / 7 + t2 * (1.0 / 9 + t2 * (-1.0 / 11))))));
    if (ay > ax)
        r = kPi / 2 - r;
    if (x < 0)
        r = kPi - r;
    return std::signbit(y) ? -r : r;
}

// What is left of light after distance t through a medium absorbing a per unit of length,
// channel by channel: a channel equal to one before it (a grey or untinted medium, none at
// all) shares its exponential.
inline Vec3 Absorbed(const Vec3& a, double t)
{
    double x = std::exp(-a.x * t);
    double y = a.y == a.x ? x : std::exp(-a.y * t);
    double z = a.z == a.x ? x : a.z == a.y ? y : std::exp(-a.z * t);
    return {x, y, z};
}

struct Ray {
    Vec3 o, d; // d has unit length
};

// A surface ready for tracing: one surface of an object in the scene, with its transform,
// material and interior resolved.
struct Surface {
    const Sphere* sphere = nullptr;
    const Mesh* mesh = nullptr;
    bool identity = true;
    Mat4 toWorld, toObject, normalToWorld;
    const Trimmer* trimmer = nullptr; // in object space
    const Material* material = nullptr;
    const Pattern* pattern = nullptr;
    double coatF0 = -1; // < 0: no clear coat
    const Interior* interior = nullptr;
    double interiorF0 = 0;
    std::vector<int> lights; // indexes into the scene's lights
    std::vector<int> environments; // indexes into the scene's environment lights
    double seeThrough = 0;   // the share of the light a shadow ray keeps through it
    bool cullBack = false;   // seen from one side only: a ray meeting its back passes
    bool cutOut = false;     // its alpha varies over it (a base map's alpha, masked or blended)
    bool convex = false;     // a closed convex surface: a ray leaving it never meets it again
    double invRadius = 1;    // of a sphere
    Vec3 eye;                // the camera's eye in the sphere's own space
    double eyeC = 0;         // its squared distance from the centre less the squared radius
};

struct Light {
    Vec3 position, color;
};

struct Hit {
    double t = 0;
    int surface = -1;
    Vec3 objectPoint;  // where it was hit, object space
    Vec3 objectNormal; // unnormalised, object space, outward
    int triangle = -1;
    double b1 = 0, b2 = 0; // barycentric coordinates on a triangle
};

class Tracer {
public:
    Tracer(const Proxy& proxy, const Pinhole& camera, int width, int height);
    // One sample at a point of the image plane in pixel units; returns the display-linear
    // color and the surface first seen (-1: none).
    Vec3 Sample(double px, double py, int* surface) const;
    // Whether the image's brightness varies smoothly over the surfaces: one sphere of a plain
    // material (no map, pattern, coat or interior) whose highlight, if any, is not sharper
    // than roughness 0.05, alone in the scene so that nothing casts a shadow on it.
    bool Smooth() const { return smooth_; }
    // Rectangles of pixels (first and last column, first and last row) holding the parts
    // too small to be sure a pixel corner sees them: a sphere or a mesh triangle whose
    // image is less than two pixels wide or high.
    struct PixelRect {
        int x0, y0, x1, y1;
    };
    const std::vector<PixelRect>& SmallParts() const { return smallParts_; }
    // The surfaces first seen (-1: none), without shading, at the n points (x + dx[k],
    // y + dy[k]) of the image plane, into seen[k].
    void SurfacesAt(double x, double y, const double* dx, const double* dy, int n, int* seen) const
    {
        if (oneSphere_) {
            // The eye outside the only sphere, which has no transform nor trimmer: a ray
            // meets it when the line does and the centre lies ahead. In terms of the image
            // plane's coordinates, with d = forward + right sx + up sy on orthonormal axes,
            // eye . d is linear and d . d is 1 + sx^2 + sy^2: a loop without branches.
            int k = 0;
#if defined(__SSE2__)
            // Two points at a time (the compiler does not vectorise the comparisons).
            const __m128d ax = _mm_set1_pd(twoOverWidth_), tx = _mm_set1_pd(tanX_), ay = _mm_set1_pd(twoOverHeight_),
                          ty = _mm_set1_pd(tanY_), bf = _mm_set1_pd(eyeForward_), br = _mm_set1_pd(eyeRight_),
                          bu = _mm_set1_pd(eyeUp_), c = _mm_set1_pd(oneSphereC_), one = _mm_set1_pd(1.0),
                          vx = _mm_set1_pd(x), vy = _mm_set1_pd(y), zero = _mm_setzero_pd();
            for (; k + 1 < n; k += 2) {
                __m128d sx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_add_pd(vx, _mm_loadu_pd(dx + k)), ax), one), tx);
                __m128d sy = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(_mm_add_pd(vy, _mm_loadu_pd(dy + k)), ay)), ty);
                __m128d b = _mm_add_pd(_mm_add_pd(bf, _mm_mul_pd(br, sx)), _mm_mul_pd(bu, sy));
                __m128d dd = _mm_add_pd(_mm_add_pd(one, _mm_mul_pd(sx, sx)), _mm_mul_pd(sy, sy));
                __m128d met = _mm_and_pd(_mm_cmplt_pd(b, zero), _mm_cmpge_pd(_mm_mul_pd(b, b), _mm_mul_pd(dd, c)));
                int mask = _mm_movemask_pd(met);
                seen[k] = (mask & 1) - 1;
                seen[k + 1] = (mask >> 1) - 1;
            }
#endif
            for (; k < n; ++k)
                seen[k] = MeetsOneSphere(x + dx[k], y + dy[k]) ? 0 : -1;
            return;
        }
        for (int k = 0; k < n; ++k) {
            double sx = ((x + dx[k]) * twoOverWidth_ - 1) * tanX_;
            double sy = (1 - (y + dy[k]) * twoOverHeight_) * tanY_;
            seen[k] = SurfaceAtSlow(forward_ + right_ * sx + up_ * sy);
        }
    }

private:
    // Whether the ray through a point of the image plane meets the only sphere (oneSphere_).
    [[gnu::always_inline]] bool MeetsOneSphere(double px, double py) const
    {
        double sx = (px * twoOverWidth_ - 1) * tanX_;
        double sy = (1 - py * twoOverHeight_) * tanY_;
        double b = eyeForward_ + eyeRight_ * sx + eyeUp_ * sy;
        return (b < 0) & (b * b >= (1 + sx * sx + sy * sy) * oneSphereC_);
    }
    Ray PrimaryRay(double px, double py) const;
    int SurfaceAtSlow(Vec3 direction) const;
    void AddInstance(const Proxy& proxy, const Instance& inst, const std::vector<uint32_t>& lightIds);
    bool Intersect(const Ray& ray, double tMin, double tMax, Hit* hit, int skip) const;
    bool IntersectSurface(int index, const Ray& ray, double tMin, double tMax, Hit* hit) const;
    // How much light passes from a point toward a light: 0 when blocked, 1 when clear.
    double Transmission(Vec3 from, Vec3 dir, double distance, int self) const;
    // The light arriving at point p (unit normal n on the side lit, the surface seen from
    // its back or not) from light li: its unit direction l, its irradiance on a surface
    // square to it and the cosine nl with n. False when none arrives.
    bool Arriving(const Surface& s, int surface, Vec3 p, Vec3 n, bool backFacing, int li, Vec3* l, Vec3* irradiance,
                  double* nl) const;
    // fromEye: the ray comes from the camera, straight (a miss is the black background);
    // otherwise it was reflected or bent, and a miss sees the environment lights. leaving:
    // a surface the ray cannot meet (it leaves that closed convex surface), -1 for none.
    Vec3 Shade(const Ray& ray, int depth, int* surface, bool fromEye = true, int leaving = -1) const;

    // The color where ray meets the surface as hit says.
    Vec3 ShadeHit(const Ray& ray, const Hit& hit, int depth, bool fromEye = true) const;
    // What a surface of the plain kinds (matte, plastic, metal, with its clear coat) reflects
    // toward v of a point light arriving from l, per unit of irradiance; n is the normal on
    // the side seen, nl and nv its cosines with l and v, alpha the highlight's width.
    Vec3 PointLightReflectance(const Surface& s, const Material& m, Vec3 albedo, Vec3 n, Vec3 v, Vec3 l, double nl,
                               double nv, double alpha) const;
    // A transparent solid's boundary at p: the Fresnel mix of its reflection and of the light
    // refracted through it, dimmed by the medium's absorption along the path inside.
    Vec3 ThroughSolid(const Ray& ray, const Hit& hit, Vec3 p, Vec3 n, Vec3 outward, Vec3 reflected, double nv,
                      int depth) const;
    Vec3 ShadeMetallicRoughness(const Ray& ray, const Hit& hit, int depth, bool fromEye) const;
    // The light that comes through a transmitting metallic-roughness surface at p toward
    // -ray.d: straight through a thin wall, refracted into a volume (the geometric normal n
    // and the point's shading normal on the side seen); leaving as Shade says.
    Vec3 Transmitted(const Ray& ray, const Hit& hit, Vec3 p, Vec3 n, const MetallicRoughnessPoint& point,
                     int depth, int leaving) const;
    // A volume's boundary met from inside: the Fresnel mix of the light refracted out of it
    // and of the reflection back into it (all of it past the critical angle); leaving: the
    // boundary's surface when the ray refracted out cannot meet it again, else -1.
    Vec3 FromInside(const Ray& ray, const Hit& hit, Vec3 p, Vec3 n, const MetallicRoughnessPoint& point,
                    int depth, int leaving) const;
    // What a ray sent on from a transmitting surface sees: where it meets nothing, the
    // environment gathered over the lobe of the roughness given; where it meets the inside
    // of surface inside, the light there dimmed by absorption over the distance travelled;
    // leaving as Shade says.
    Vec3 Continue(const Ray& ray, int depth, double roughness, int inside, const Vec3& absorption,
                  int leaving = -1) const;
    // The radiance of the environment lights that are on, from direction d.
    Vec3 EnvironmentRadiance(Vec3 d) const;
    // The environment lights' share of the color of a surface of the plain kinds.
    Vec3 EnvironmentShare(const Surface& s, const Material& m, Vec3 albedo, Vec3 n, Vec3 v, double nv) const;
    Vec2 TextureCoordinates(const Surface& s, const Hit& hit) const;
    // How the point hit moves with its texture coordinates, in world space (zero where
    // that is unknown: a mesh without uvs, a degenerate triangle, a sphere's poles).
    void TextureDerivatives(const Surface& s, const Hit& hit, Vec3* dpdu, Vec3* dpdv) const;
    // ShadeHit for a primary ray meeting the only sphere (oneSphere_) when it is plain
    // (plainSphere_), at p with the unit normal n and the unit vector v toward the eye:
    // the same light, without what such a surface never needs and with fewer square roots
    // and divisions one after the other.
    Vec3 ShadePlainSphere(Vec3 p, Vec3 n, Vec3 v) const;
    // A sample's radiance through the camera's tone curve.
    Vec3 Display(Vec3 radiance) const;
    Vec3 Albedo(const Surface& s, const Hit& hit) const;

    std::vector<Surface> surfaces_;
    std::vector<Light> lights_;
    std::vector<const Environment*> environments_;
    Vec3 ambient_;
    Vec3 eye_, forward_, right_, up_;
    double tanX_, tanY_, width_, height_, twoOverWidth_, twoOverHeight_;
    double epsilon_;
    double lift_; // how far secondary rays start off the surface
    bool spheresOnly_ = false; // every surface a sphere without a trimmer
    bool oneSphere_ = false;   // one surface, a sphere without transform or trimmer, the eye outside
    double oneSphereC_ = 0;    // its eyeC
    double eyeForward_ = 0, eyeRight_ = 0, eyeUp_ = 0; // the eye on the camera's axes
    bool plainSphere_ = false; // oneSphere_ of a material without map, pattern, coat or interior
    bool smooth_ = false;
    bool neutralTone_ = false; // the camera's "tone": NeutralTone instead of Tone
    std::vector<PixelRect> smallParts_;
    void FindSmallParts();
};


} // namespace lf
