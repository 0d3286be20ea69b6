#include "Render.h"

#include "Environment.h"
#include "Image.h"
#include "MetallicRoughness.h"
#include "Progress.h"
#include "WorkerPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lf {

// The texture lookup runs at every sample of a mapped surface: defined here, beside its
// only caller, so that it is inlined and optimised with the tracer.
namespace {

// std::floor, exactly, without the library call that the baseline instruction set needs:
// truncation, one step down for negative numbers with a fraction.
inline double Floor(double x)
{
    if (!(std::fabs(x) < 0x1p62))
        return std::floor(x); // huge (already whole), infinite or NaN
    double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1 : t;
}

// The bilinear lookup itself, forced inline into the tracer's shading.
[[gnu::always_inline]] inline Vec3 Lookup(const TextureImage& map, double u, double v)
{
    // Coordinates that overflowed on the way here read the texel at 0: every index below
    // stays inside the image whatever the input.
    if (!std::isfinite(u))
        u = 0;
    if (!std::isfinite(v))
        v = 0;
    double x = (u - Floor(u)) * map.width - 0.5;
    double y = std::clamp(v, 0.0, 1.0) * map.height - 0.5;
    double fx = Floor(x), fy = Floor(y);
    double ax = x - fx, ay = y - fy;
    // x lies in [-0.5, width - 0.5] and y in [-0.5, height - 0.5], so the neighbours are at
    // most one step outside the image: wrap (u) and clamp (v) without a division.
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    int x1 = x0 + 1, y1 = y0 + 1;
    if (x0 < 0)
        x0 += map.width;
    if (x1 >= map.width)
        x1 -= map.width;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, map.height - 1);
    const float* row0 = map.rgb.data() + static_cast<size_t>(y0) * map.width * 3;
    const float* row1 = map.rgb.data() + static_cast<size_t>(y1) * map.width * 3;
    auto texel = [](const float* row, int tx) {
        const float* p = row + static_cast<size_t>(tx) * 3;
        return Vec3{p[0], p[1], p[2]};
    };
    Vec3 top = texel(row0, x0) * (1 - ax) + texel(row0, x1) * ax;
    Vec3 bottom = texel(row1, x0) * (1 - ax) + texel(row1, x1) * ax;
    return top * (1 - ay) + bottom * ay;
}

} // namespace

Vec3 TextureImage::Sample(double u, double v) const
{
    return Lookup(*this, u, v);
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxDepth = 6;         // reflection and refraction bounces
constexpr double kMinAlpha = 0.02;   // the sharpest highlight a point light may make
constexpr int kEdgeContrast = 16; // difference of 8-bit sRGB brightness that calls for more samples
constexpr double kWhite = 4.0;       // radiance the tone curve maps to full white
constexpr int kSmoothLevels = 2;    // display levels between two corners that a corner between them may be their mean
constexpr int kCoverageLevels = 4;  // display levels a silhouette pixel may be off by one coverage step
constexpr int kSpan = 256;           // pixels of a row that a thread takes at a time
// Pixels that make a second thread pay for its start (about a millisecond of work): smaller
// images are rendered on the calling thread alone.
constexpr int64_t kPixelsPerThread = 16384;

int ThreadsWorthIt(int width, int height)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{width} * height / kPixelsPerThread, 1, 1024));
}

// The tone curve, inlined where the tracer ends a sample. Total: NaN and what is not above
// 0 give 0, kWhite and beyond (infinity too) give 1.
inline double Tone(double x)
{
    if (!(x > 0))
        return 0;
    if (!(x < kWhite))
        return 1;
    // Reinhard's curve stretched so that kWhite reaches 1: a gentle shoulder instead of a
    // hard clip, and linear near black.
    double y = x * (1 + x / (kWhite * kWhite)) / (1 + x);
    return std::min(y, 1.0);
}

[[gnu::always_inline]] inline Vec3 Tone(Vec3 c)
{
    // One division for the three channels' 1 / (1 + x).
    double ax = 1 + std::max(c.x, 0.0), ay = 1 + std::max(c.y, 0.0), az = 1 + std::max(c.z, 0.0);
    double r = 1 / (ax * ay * az);
    if (!(r > 0) || !std::isfinite(c.x + c.y + c.z))
        return {Tone(c.x), Tone(c.y), Tone(c.z)};
    auto curve = [](double x, double inv) {
        if (!(x > 0))
            return 0.0;
        return std::min(x * (1 + x / (kWhite * kWhite)) * inv, 1.0);
    };
    return {curve(c.x, r * ay * az), curve(c.y, r * ax * az), curve(c.z, r * ax * ay)};
}

const Material& DefaultMaterial()
{
    static const Material m{}; // matte, 0.8 grey
    return m;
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

double Schlick(double f0, double cosTheta)
{
    double m = 1 - std::clamp(cosTheta, 0.0, 1.0);
    double m2 = m * m;
    return f0 + (1 - f0) * m2 * m2 * m;
}

double FresnelF0(double ior)
{
    double r = (ior - 1) / (ior + 1);
    return r * r;
}

// The microfacet highlight (GGX distribution times height-correlated visibility) for
// roughness width alpha; nh2 is the squared cosine between the normal and the half vector.
double Highlight(double alpha, double nl, double nv, double nh2)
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
    // otherwise it was reflected or bent, and a miss sees the environment lights.
    Vec3 Shade(const Ray& ray, int depth, int* surface, bool fromEye = true) const;
    // The color where ray meets the surface as hit says.
    Vec3 ShadeHit(const Ray& ray, const Hit& hit, int depth, bool fromEye = true) const;
    Vec3 ShadeMetallicRoughness(const Ray& ray, const Hit& hit, int depth, bool fromEye) const;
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
    std::vector<PixelRect> smallParts_;
    void FindSmallParts();
};

Tracer::Tracer(const Proxy& proxy, const Pinhole& camera, int width, int height)
    : ambient_(proxy.Ambient()), width_(width), height_(height)
{
    std::vector<uint32_t> lightIds, environmentIds;
    for (size_t i = 0; i < proxy.Elements().size(); ++i) {
        const Element& e = proxy.Elements()[i];
        if (const PointLight* l = std::get_if<PointLight>(&e.data); l && l->on) {
            lights_.push_back({l->position, l->color});
            lightIds.push_back(static_cast<uint32_t>(i + 1));
        } else if (const auto* env = std::get_if<lf::EnvironmentLight>(&e.data); env && env->on) {
            environments_.push_back(env->environment.get());
            environmentIds.push_back(static_cast<uint32_t>(i + 1));
        }
    }
    lightIds.insert(lightIds.end(), environmentIds.begin(), environmentIds.end());
    for (const Instance& inst : proxy.Instances())
        AddInstance(proxy, inst, lightIds);

    eye_ = camera.eye;
    forward_ = Normalize(camera.aim - camera.eye);
    right_ = Normalize(Cross(forward_, camera.up));
    up_ = Cross(right_, forward_);
    tanY_ = std::tan(camera.fov * kPi / 360.0);
    tanX_ = tanY_ * width_ / height_;
    twoOverWidth_ = 2 / width_;
    twoOverHeight_ = 2 / height_;
    // Offsets that keep secondary rays off the surface they start from, scaled to the scene.
    double extent = Length(camera.eye) + Length(camera.aim);
    for (const Light& l : lights_)
        extent = std::max(extent, Length(l.position));
    epsilon_ = 1e-9 * std::max(1.0, extent);
    lift_ = epsilon_ * 1024;
    spheresOnly_ = true;
    for (Surface& s : surfaces_) {
        spheresOnly_ = spheresOnly_ && s.sphere && !s.trimmer;
        if (s.sphere) {
            s.eye = s.identity ? eye_ : s.toObject.Point(eye_);
            s.eyeC = Dot(s.eye, s.eye) - s.sphere->radius * s.sphere->radius;
            // From inside a sphere seen from outside only, the eye sees through it.
            spheresOnly_ = spheresOnly_ && !(s.cullBack && s.eyeC <= 0);
        }
    }
    if (surfaces_.size() == 1 && spheresOnly_ && surfaces_[0].identity && surfaces_[0].eyeC > 0) {
        oneSphere_ = true;
        oneSphereC_ = surfaces_[0].eyeC;
        eyeForward_ = Dot(eye_, forward_);
        eyeRight_ = Dot(eye_, right_);
        eyeUp_ = Dot(eye_, up_);
        const Surface& only = surfaces_[0];
        plainSphere_ = !only.material->map && !only.pattern && only.coatF0 < 0 && !only.interior &&
                       !only.material->metallicRoughness && environments_.empty();
    }
    FindSmallParts();
    if (surfaces_.size() == 1 && surfaces_[0].sphere) {
        const Surface& only = surfaces_[0];
        const Material& m = *only.material;
        smooth_ = !m.map && !only.pattern && only.coatF0 < 0 && !only.interior &&
                  (m.type == MaterialType::Matte || m.roughness >= 0.05) &&
                  !(m.metallicRoughness && (m.metallicRoughness->HasMaps() || only.seeThrough > 0));
    }
}

void Tracer::AddInstance(const Proxy& proxy, const Instance& inst, const std::vector<uint32_t>& lightIds)
{
    const Element& object = proxy.Get(inst.object, Kind::Object);
    std::vector<uint32_t> parts;
    const Trimmer* trimmer = nullptr;
    if (const SurfaceEngine* engine = std::get_if<SurfaceEngine>(&object.data)) {
        parts = engine->surfaces;
        if (engine->trimmer)
            trimmer = &std::get<Trimmer>(proxy.Get(engine->trimmer, Kind::Trimmer).data);
    } else {
        parts.push_back(inst.object);
    }
    Surface base;
    base.material = inst.material ? &std::get<Material>(proxy.Get(inst.material, Kind::Material).data)
                                  : &DefaultMaterial();
    if (const MetallicRoughness* mr = base.material->metallicRoughness.get()) {
        if (mr->Hidden())
            return; // masked away: rays and shadows pass as if it were not there
        base.seeThrough = mr->SeeThrough();
        base.cullBack = !mr->doubleSided;
    }
    if (base.material->pattern)
        base.pattern = &std::get<Pattern>(proxy.Get(base.material->pattern, Kind::Pattern).data);
    if (base.material->interface)
        base.coatF0 = FresnelF0(std::get<Interface>(proxy.Get(base.material->interface, Kind::Interface).data).ior);
    if (inst.interior) {
        base.interior = &std::get<Interior>(proxy.Get(inst.interior, Kind::Interior).data);
        base.interiorF0 = FresnelF0(base.interior->ior);
        base.seeThrough = base.interior->transparency;
    }
    base.trimmer = trimmer;
    base.toWorld = inst.transform;
    base.identity = inst.transform.IsIdentity();
    if (!base.identity) {
        if (!inst.transform.Inverse(&base.toObject))
            throw Failure("object " + std::to_string(inst.object) + " was added under a singular transform");
        base.normalToWorld = inst.transform.NormalMatrix();
    }
    // lightIds: the point lights, then the environment lights.
    for (size_t i = 0; i < lightIds.size(); ++i)
        if (inst.lights.empty() || std::find(inst.lights.begin(), inst.lights.end(), lightIds[i]) != inst.lights.end()) {
            if (i < lights_.size())
                base.lights.push_back(static_cast<int>(i));
            else
                base.environments.push_back(static_cast<int>(i - lights_.size()));
        }
    for (uint32_t part : parts) {
        Surface s = base;
        const Element& e = proxy.Get(part, Kind::Object);
        if (const Sphere* sphere = std::get_if<Sphere>(&e.data)) {
            s.sphere = sphere;
            s.invRadius = 1.0 / sphere->radius;
            s.convex = trimmer == nullptr;
        } else if (const Mesh* mesh = std::get_if<Mesh>(&e.data)) {
            s.mesh = mesh;
        } else {
            continue; // a surface engine added without surfaces of its own
        }
        surfaces_.push_back(std::move(s));
    }
}

void Tracer::FindSmallParts()
{
    // The image of a convex set of points in front of the eye lies within the box of the
    // images of its corners.
    auto add = [&](const std::vector<Vec3>& corners) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (Vec3 c : corners) {
            Vec3 v = c - eye_;
            double z = Dot(v, forward_);
            if (!(z > epsilon_))
                return; // reaches behind the eye: not small on the image
            double px = (Dot(v, right_) / z / tanX_ + 1) * width_ / 2;
            double py = (1 - Dot(v, up_) / z / tanY_) * height_ / 2;
            x0 = std::min(x0, px);
            x1 = std::max(x1, px);
            y0 = std::min(y0, py);
            y1 = std::max(y1, py);
        }
        if ((x1 - x0 >= 2 && y1 - y0 >= 2) || x1 < -1 || y1 < -1 || x0 > width_ + 1 || y0 > height_ + 1)
            return;
        // The pixels it touches and their neighbours, whose corners are those it slips between.
        smallParts_.push_back({std::max(static_cast<int>(std::floor(x0)) - 1, 0), std::max(static_cast<int>(std::floor(y0)) - 1, 0),
                               std::min(static_cast<int>(std::floor(x1)) + 1, static_cast<int>(width_) - 1),
                               std::min(static_cast<int>(std::floor(y1)) + 1, static_cast<int>(height_) - 1)});
    };
    for (const Surface& s : surfaces_) {
        auto world = [&](Vec3 p) { return s.identity ? p : s.toWorld.Point(p); };
        if (s.sphere) {
            double r = s.sphere->radius;
            std::vector<Vec3> box;
            for (int k = 0; k < 8; ++k)
                box.push_back(world({k & 1 ? r : -r, k & 2 ? r : -r, k & 4 ? r : -r}));
            add(box);
        } else {
            const Mesh& m = *s.mesh;
            for (size_t i = 0; i + 2 < m.triangles.size(); i += 3)
                add({world(m.points[m.triangles[i]]), world(m.points[m.triangles[i + 1]]), world(m.points[m.triangles[i + 2]])});
        }
    }
}

bool Tracer::IntersectSurface(int index, const Ray& ray, double tMin, double tMax, Hit* hit) const
{
    const Surface& s = surfaces_[index];
    Vec3 o = ray.o, d = ray.d;
    if (!s.identity) {
        o = s.toObject.Point(o);
        d = s.toObject.Vector(d);
    }
    if (s.sphere) {
        double r = s.sphere->radius;
        double a = s.identity ? 1.0 : Dot(d, d); // ray directions have unit length
        double b = Dot(o, d);
        double c = Dot(o, o) - r * r;
        double disc = b * b - a * c;
        if (disc < 0)
            return false;
        double root = std::sqrt(disc);
        // The roots are q / a and c / q, computed without cancellation; which is the nearer
        // depends on the sign of q. The far one is computed only when the near one fails.
        double q = b > 0 ? -(b + root) : -(b - root);
        if (q == 0)
            return false; // a ray of no length, or one grazing a sphere of no size
        bool nearIsC = q > 0;
        for (int which = 0; which < 2; ++which) {
            bool useC = (which == 0) == nearIsC;
            double t = useC ? c / q : (s.identity ? q : q / a);
            if (t <= tMin || t >= tMax)
                continue;
            Vec3 p = o + d * t;
            if (s.trimmer && Dot(s.trimmer->normal, p) > s.trimmer->offset)
                continue;
            if (s.cullBack && Dot(p, d) > 0)
                continue;
            hit->t = t;
            hit->surface = index;
            hit->objectPoint = p;
            hit->objectNormal = p;
            hit->triangle = -1;
            return true;
        }
        return false;
    }
    // A triangle mesh: the nearest triangle the ray crosses.
    const Mesh& m = *s.mesh;
    bool found = false;
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        Vec3 p0 = m.points[m.triangles[i]], p1 = m.points[m.triangles[i + 1]], p2 = m.points[m.triangles[i + 2]];
        Vec3 e1 = p1 - p0, e2 = p2 - p0;
        Vec3 pv = Cross(d, e2);
        double det = Dot(e1, pv);
        if (std::fabs(det) < 1e-300 || (s.cullBack && det < 0))
            continue;
        double inv = 1.0 / det;
        Vec3 tv = o - p0;
        double u = Dot(tv, pv) * inv;
        if (u < 0 || u > 1)
            continue;
        Vec3 qv = Cross(tv, e1);
        double v = Dot(d, qv) * inv;
        if (v < 0 || u + v > 1)
            continue;
        double t = Dot(e2, qv) * inv;
        if (t <= tMin || t >= tMax)
            continue;
        Vec3 p = o + d * t;
        if (s.trimmer && Dot(s.trimmer->normal, p) > s.trimmer->offset)
            continue;
        tMax = t;
        hit->t = t;
        hit->surface = index;
        hit->objectPoint = p;
        hit->objectNormal = Cross(e1, e2);
        hit->triangle = static_cast<int>(i / 3);
        hit->b1 = u;
        hit->b2 = v;
        found = true;
    }
    return found;
}

bool Tracer::Intersect(const Ray& ray, double tMin, double tMax, Hit* hit, int skip) const
{
    bool found = false;
    for (int i = 0; i < static_cast<int>(surfaces_.size()); ++i) {
        if (i == skip)
            continue;
        if (IntersectSurface(i, ray, tMin, tMax, hit)) {
            tMax = hit->t;
            found = true;
        }
    }
    return found;
}

double Tracer::Transmission(Vec3 from, Vec3 dir, double distance, int self) const
{
    double pass = 1;
    Ray ray{from, dir};
    double tMin = 0;
    for (int guard = 0; guard < 64 && pass > 0; ++guard) {
        Hit hit;
        if (!Intersect(ray, tMin, distance, &hit, self))
            return pass;
        const Surface& s = surfaces_[hit.surface];
        if (!s.interior && !(s.seeThrough > 0))
            return 0;
        // A transparent solid lets through its transparency's share, a blending surface
        // what its opacity leaves; a solid's refraction is not followed for shadows.
        pass *= s.seeThrough;
        tMin = hit.t + epsilon_ * 16;
        self = -1;
    }
    return pass;
}

Vec2 Tracer::TextureCoordinates(const Surface& s, const Hit& hit) const
{
    double u = 0, v = 0;
    if (s.sphere) {
        // Longitude and the angle from +z; the latter as an arc tangent too, which is also
        // exact near the poles where acos(z) loses digits.
        Vec3 p = hit.objectPoint * s.invRadius;
        u = TextureAtan2(p.y, p.x) * (0.5 / kPi) + 0.5;
        v = TextureAtan2(std::sqrt(p.x * p.x + p.y * p.y), p.z) * (1 / kPi);
    } else if (!s.mesh->uvs.empty()) {
        const Mesh& mesh = *s.mesh;
        size_t i = static_cast<size_t>(hit.triangle) * 3;
        Vec2 a = mesh.uvs[mesh.triangles[i]], b = mesh.uvs[mesh.triangles[i + 1]], c = mesh.uvs[mesh.triangles[i + 2]];
        double w0 = 1 - hit.b1 - hit.b2;
        u = w0 * a.x + hit.b1 * b.x + hit.b2 * c.x;
        v = w0 * a.y + hit.b1 * b.y + hit.b2 * c.y;
    }
    return {u, v};
}
void Tracer::TextureDerivatives(const Surface& s, const Hit& hit, Vec3* dpdu, Vec3* dpdv) const
{
    *dpdu = *dpdv = {};
    if (s.sphere) {
        // u turns with the longitude (a full turn from 0 to 1), v runs from +z (0) to -z (1).
        Vec3 p = hit.objectPoint;
        double rho = std::sqrt(p.x * p.x + p.y * p.y);
        if (!(rho > 1e-9 * s.sphere->radius))
            return;
        *dpdu = Vec3{-p.y, p.x, 0} * (2 * kPi);
        *dpdv = Vec3{p.z * p.x / rho, p.z * p.y / rho, -rho} * kPi;
    } else if (!s.mesh->uvs.empty()) {
        const Mesh& mesh = *s.mesh;
        size_t i = static_cast<size_t>(hit.triangle) * 3;
        Vec3 p0 = mesh.points[mesh.triangles[i]];
        Vec2 t0 = mesh.uvs[mesh.triangles[i]], t1 = mesh.uvs[mesh.triangles[i + 1]], t2 = mesh.uvs[mesh.triangles[i + 2]];
        Vec3 e1 = mesh.points[mesh.triangles[i + 1]] - p0, e2 = mesh.points[mesh.triangles[i + 2]] - p0;
        double du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
        double det = du1 * dv2 - du2 * dv1;
        if (!(std::fabs(det) > 1e-300))
            return;
        *dpdu = (e1 * dv2 - e2 * dv1) * (1 / det);
        *dpdv = (e2 * du1 - e1 * du2) * (1 / det);
    }
    if (!s.identity) {
        *dpdu = s.toWorld.Vector(*dpdu);
        *dpdv = s.toWorld.Vector(*dpdv);
    }
}

Vec3 Tracer::Albedo(const Surface& s, const Hit& hit) const
{
    const Material& m = *s.material;
    Vec2 uv = TextureCoordinates(s, hit);
    double u = uv.x, v = uv.y;
    Vec3 color = m.color;
    if (m.map)
        color = color * Lookup(*m.map, u, v);
    if (s.pattern) {
        // The squares' parities, taken in floating point: square numbers beyond any integer
        // type (coordinates of 1e300 times the scale) are even, infinity and NaN count as
        // even too.
        auto odd = [&](double t) { return std::fabs(std::fmod(std::floor(t * s.pattern->scale), 2.0)) == 1.0; };
        color = color * (odd(u) != odd(v) ? s.pattern->color2 : s.pattern->color1);
    }
    return color;
}

Vec3 Tracer::Shade(const Ray& ray, int depth, int* surface, bool fromEye) const
{
    Hit hit;
    if (!Intersect(ray, 0, 1e300, &hit, -1)) {
        if (surface)
            *surface = -1;
        return fromEye ? Vec3{} : EnvironmentRadiance(ray.d);
    }
    if (surface)
        *surface = hit.surface;
    return ShadeHit(ray, hit, depth, fromEye);
}

bool Tracer::Arriving(const Surface& s, int surface, Vec3 p, Vec3 n, bool backFacing, int li, Vec3* l,
                      Vec3* irradiance, double* nl) const
{
    const Light& light = lights_[li];
    Vec3 toLight = light.position - p;
    double d2 = Dot(toLight, toLight);
    if (d2 <= 0)
        return false;
    double dist = std::sqrt(d2);
    double invDist = 1.0 / dist;
    *l = toLight * invDist;
    *nl = Dot(n, *l);
    if (*nl <= 0)
        return false;
    // A ray leaving a closed convex surface on its outer side cannot meet it again.
    int self = (s.convex && !backFacing) ? surface : -1;
    double pass = self >= 0 && surfaces_.size() == 1 ? 1.0 : Transmission(p + n * lift_, *l, dist, self);
    if (pass <= 0)
        return false;
    *irradiance = light.color * (pass * *nl * invDist * invDist);
    return true;
}

Vec3 Tracer::EnvironmentRadiance(Vec3 d) const
{
    Vec3 sum;
    for (const Environment* e : environments_)
        sum += e->Radiance(d);
    return sum;
}

Vec3 Tracer::EnvironmentShare(const Surface& s, const Material& m, Vec3 albedo, Vec3 n, Vec3 v, double nv) const
{
    // Diffuse parts take the environment's irradiance; highlights its radiance gathered
    // over their lobe, weighted by the lobe's average reflectance F0 a + b (a highlight of
    // width alpha is the lobe of roughness sqrt(alpha)).
    Vec3 sum;
    Vec3 mirror = n * (2 * Dot(n, v)) - v;
    double roughness = std::sqrt(std::max(m.roughness, kMinAlpha));
    double a = 0, b = 0;
    if (m.type != MaterialType::Matte)
        Environment::ReflectanceScale(nv, roughness, &a, &b);
    for (int index : s.environments) {
        const Environment& e = *environments_[index];
        switch (m.type) {
        case MaterialType::Matte:
            sum += albedo * e.Diffuse(n);
            break;
        case MaterialType::Plastic:
            // A dielectric's reflection (0.04 head-on, all of it at grazing angles) at the
            // default "specular" of 0.5, in proportion to it otherwise.
            sum += albedo * e.Diffuse(n) + e.Specular(mirror, roughness) * (2 * m.specular * (0.04 * a + b));
            break;
        default: // metal
            sum += e.Specular(mirror, roughness) * (albedo * a + Vec3{b, b, b});
            break;
        }
    }
    return sum;
}

Vec3 Tracer::ShadeMetallicRoughness(const Ray& ray, const Hit& hit, int depth, bool fromEye) const
{
    const Surface& s = surfaces_[hit.surface];
    const MetallicRoughness& m = *s.material->metallicRoughness;
    Vec3 p = ray.o + ray.d * hit.t;
    Vec3 outward = s.identity && s.sphere ? hit.objectNormal * s.invRadius
                                          : Normalize(s.identity ? hit.objectNormal : s.normalToWorld.Vector(hit.objectNormal));
    Vec3 v = -ray.d;
    bool backFacing = Dot(outward, v) < 0;
    Vec3 n = backFacing ? -outward : outward; // the geometric normal on the side seen
    Vec3 dpdu, dpdv;
    if (m.HasMaps())
        TextureDerivatives(s, hit, &dpdu, &dpdv);
    MetallicRoughnessPoint point(m, outward, backFacing, v, m.HasMaps() ? TextureCoordinates(s, hit) : Vec2{}, dpdu,
                                 dpdv);
    Vec3 color = point.Ambient(ambient_) + point.Emission();
    for (int index : s.environments)
        color += point.Reflect(*environments_[index]);
    for (int li : s.lights) {
        Vec3 l, irradiance;
        double nl;
        if (Arriving(s, hit.surface, p, n, backFacing, li, &l, &irradiance, &nl))
            color += point.Direct(l, irradiance * (1 / nl)); // Direct weighs by the mapped normal's cosine
    }
    if (s.seeThrough > 0 && depth < kMaxDepth) {
        // Blending: what lies behind shows through by the share the opacity leaves.
        Vec3 behind = Shade({p - n * lift_, ray.d}, depth + 1, nullptr, fromEye);
        color = color * (1 - s.seeThrough) + behind * s.seeThrough;
    }
    return color;
}

Vec3 Tracer::ShadeHit(const Ray& ray, const Hit& hit, int depth, bool fromEye) const
{
    const Surface& s = surfaces_[hit.surface];
    const Material& m = *s.material;
    if (m.metallicRoughness)
        return ShadeMetallicRoughness(ray, hit, depth, fromEye);
    Vec3 p = ray.o + ray.d * hit.t;
    Vec3 n = s.identity && s.sphere ? hit.objectNormal * s.invRadius
                                    : Normalize(s.identity ? hit.objectNormal : s.normalToWorld.Vector(hit.objectNormal));
    Vec3 v = -ray.d;
    bool backFacing = Dot(n, v) < 0;
    Vec3 outward = n;
    if (backFacing)
        n = -n;
    double nv = std::max(Dot(n, v), 1e-6);

    Vec3 albedo = m.map || s.pattern ? Albedo(s, hit) : m.color; // for metal: the tint of its reflection
    Vec3 color = ambient_ * albedo;
    if (!s.environments.empty())
        color += EnvironmentShare(s, m, albedo, n, v, nv);

    Vec3 lift = n * lift_;
    double alpha = std::max(m.roughness, kMinAlpha);
    for (int li : s.lights) {
        Vec3 l, irradiance;
        double nl;
        if (!Arriving(s, hit.surface, p, n, backFacing, li, &l, &irradiance, &nl))
            continue;
        // The half vector unnormalised: the highlight needs only the squared cosine, and a
        // matte surface without a coat has no highlight at all.
        Vec3 h = l + v;
        double hh = Dot(h, h);
        double nh2 = 0;
        if (m.type != MaterialType::Matte || s.coatF0 >= 0) {
            double nh = Dot(n, h);
            nh2 = nh > 0 && hh > 0 ? nh * nh / hh : 0;
        }
        auto vh = [&] { return hh > 0 ? std::max(Dot(v, h), 0.0) / std::sqrt(hh) : 0.0; };
        Vec3 f;
        switch (m.type) {
        case MaterialType::Matte:
            f = albedo * (1 / kPi);
            break;
        case MaterialType::Plastic: {
            double highlight = m.specular * Highlight(alpha, nl, nv, nh2);
            f = albedo * (1 / kPi) + Vec3{highlight, highlight, highlight};
            break;
        }
        case MaterialType::Metal: {
            double c = vh();
            double highlight = Highlight(alpha, nl, nv, nh2);
            f = Vec3{Schlick(albedo.x, c), Schlick(albedo.y, c), Schlick(albedo.z, c)} * highlight;
            break;
        }
        case MaterialType::MetallicRoughness: // shaded by ShadeMetallicRoughness
            break;
        }
        if (s.coatF0 >= 0) {
            double fc = Schlick(s.coatF0, vh());
            double coat = fc * Highlight(kMinAlpha, nl, nv, nh2);
            f = f * (1 - fc) + Vec3{coat, coat, coat};
        }
        color += f * irradiance;
    }

    if (depth >= kMaxDepth || (s.coatF0 < 0 && !s.interior))
        return color;
    Vec3 reflected = ray.d - n * (2 * Dot(ray.d, n));
    if (s.coatF0 >= 0) {
        double fc = Schlick(s.coatF0, nv);
        Vec3 mirror = Shade({p + lift, reflected}, depth + 1, nullptr, false);
        color = color * (1 - fc) + mirror * fc;
    }
    if (s.interior && s.interior->transparency > 0) {
        // A transparent solid: Fresnel reflection and refraction at the boundary, and the
        // medium's absorption along the path inside.
        bool entering = Dot(outward, ray.d) < 0;
        double eta = entering ? 1.0 / s.interior->ior : s.interior->ior;
        double cosi = nv;
        double sin2t = eta * eta * (1 - cosi * cosi);
        Vec3 through;
        double fr = 1;
        if (sin2t < 1) {
            double cost = std::sqrt(1 - sin2t);
            fr = Schlick(s.interiorF0, entering ? cosi : cost);
            Vec3 refracted = Normalize(ray.d * eta + n * (eta * cosi - cost));
            Ray inner{p - lift, refracted};
            Hit far;
            through = Shade(inner, depth + 1, nullptr, false);
            if (entering && Intersect(inner, 0, 1e300, &far, -1) && far.surface == hit.surface) {
                const Vec3& a = s.interior->absorption;
                through = through * Vec3{std::exp(-a.x * far.t), std::exp(-a.y * far.t), std::exp(-a.z * far.t)};
            }
        }
        Vec3 mirror = Shade({p + lift, reflected}, depth + 1, nullptr, false);
        Vec3 clear = mirror * fr + through * (1 - fr);
        double tr = s.interior->transparency;
        color = color * (1 - tr) + clear * tr;
    }
    return color;
}

Vec3 Tracer::ShadePlainSphere(Vec3 p, Vec3 n, Vec3 v) const
{
    const Surface& s = surfaces_[0];
    const Material& m = *s.material;
    double nv = std::max(Dot(n, v), 1e-6);
    Vec3 color = ambient_ * m.color;
    double a2 = std::max(m.roughness, kMinAlpha);
    a2 *= a2;
    for (int li : s.lights) {
        // A ray leaving the only surface, closed and convex, on its outer side meets nothing:
        // every light reaches the point whole.
        const Light& light = lights_[li];
        Vec3 toLight = light.position - p;
        double d2 = Dot(toLight, toLight);
        if (!(d2 > 0))
            continue;
        // 1 / distance from the square root and the division side by side, not one after
        // the other.
        double inv2 = 1 / d2;
        Vec3 l = toLight * (std::sqrt(d2) * inv2);
        double nl = Dot(n, l);
        if (!(nl > 0))
            continue;
        Vec3 irradiance = light.color * (nl * inv2);
        if (m.type == MaterialType::Matte) {
            color += m.color * (1 / kPi) * irradiance;
            continue;
        }
        // The highlight of Highlight() with the half vector h unnormalised: with
        // cos^2 = nh^2 / hh, its k^2 is (nh^2 (a2 - 1) + hh)^2 / hh^2, one division in all.
        Vec3 h = l + v;
        double hh = Dot(h, h), nh = Dot(n, h);
        double visDenominator = nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2);
        double highlight;
        if (nh > 0 && hh > 0) {
            double k = nh * nh * (a2 - 1) + hh;
            highlight = 0.5 * a2 * hh * hh / (kPi * k * k * visDenominator);
        } else {
            highlight = 0.5 * a2 / (kPi * visDenominator);
        }
        Vec3 f;
        if (m.type == MaterialType::Plastic) {
            highlight *= m.specular;
            f = m.color * (1 / kPi) + Vec3{highlight, highlight, highlight};
        } else {
            double c = hh > 0 ? std::max(Dot(v, h), 0.0) / std::sqrt(hh) : 0.0;
            f = Vec3{Schlick(m.color.x, c), Schlick(m.color.y, c), Schlick(m.color.z, c)} * highlight;
        }
        color += f * irradiance;
    }
    return color;
}

Ray Tracer::PrimaryRay(double px, double py) const
{
    double sx = (px * twoOverWidth_ - 1) * tanX_;
    double sy = (1 - py * twoOverHeight_) * tanY_;
    return {eye_, Normalize(forward_ + right_ * sx + up_ * sy)};
}

Vec3 Tracer::Sample(double px, double py, int* surface) const
{
    if (oneSphere_) {
        // The only sphere, seen from outside: met as SurfacesAt says, found without a
        // square root where it is not.
        double sx = (px * twoOverWidth_ - 1) * tanX_;
        double sy = (1 - py * twoOverHeight_) * tanY_;
        double b = eyeForward_ + eyeRight_ * sx + eyeUp_ * sy;
        double dd = 1 + sx * sx + sy * sy;
        double disc = b * b - dd * oneSphereC_;
        if (!(b < 0) || !(disc >= 0)) {
            if (surface)
                *surface = -1;
            return {};
        }
        if (surface)
            *surface = 0;
        // Along the direction d = forward + right sx + up sy as it stands (d . d = dd, eye . d
        // = b), the nearer root of dd t^2 + 2 b t + c = 0, computed without cancellation;
        // the unit direction only for the light.
        Vec3 d = forward_ + right_ * sx + up_ * sy;
        double t = oneSphereC_ / (std::sqrt(disc) - b);
        Vec3 p = eye_ + d * t;
        Vec3 v = d * (-1 / std::sqrt(dd));
        Vec3 n = p * surfaces_[0].invRadius;
        if (plainSphere_ && Dot(n, v) >= 0)
            return Tone(ShadePlainSphere(p, n, v));
        Ray ray{eye_, -v};
        Hit hit;
        hit.t = Dot(p - eye_, ray.d);
        hit.surface = 0;
        hit.objectPoint = hit.objectNormal = p;
        return Tone(ShadeHit(ray, hit, 0));
    }
    Vec3 radiance = Shade(PrimaryRay(px, py), 0, surface);
    return Tone(radiance);
}

int Tracer::SurfaceAtSlow(Vec3 d) const
{
    if (!spheresOnly_) {
        Hit hit;
        return Intersect({eye_, Normalize(d)}, 0, 1e300, &hit, -1) ? hit.surface : -1;
    }
    // Spheres without trimmers, met by rays from the eye: no hit record, no unit direction
    // (distances along the ray are then in units of d, the same for every surface).
    int found = -1;
    double nearest = 1e300;
    for (int i = 0; i < static_cast<int>(surfaces_.size()); ++i) {
        const Surface& s = surfaces_[i];
        Vec3 od = s.identity ? d : s.toObject.Vector(d);
        double a = Dot(od, od), b = Dot(s.eye, od), c = s.eyeC;
        double disc = b * b - a * c;
        if (disc < 0)
            continue;
        double root = std::sqrt(disc);
        double q = b > 0 ? -(b + root) : -(b - root);
        if (q == 0)
            continue;
        double t1 = c / q, t2 = q / a;
        double t = std::min(t1, t2) > 0 ? std::min(t1, t2) : std::max(t1, t2);
        if (t > 0 && t < nearest) {
            nearest = t;
            found = i;
        }
    }
    return found;
}

// Display-linear 0..1 to 8-bit sRGB.
class SrgbEncoder {
public:
    SrgbEncoder()
    {
        // Entry i holds Level(i). The levels only grow with i, so the table is filled by
        // finding where each level begins: from the inverse curve, then checked against
        // Level itself (a few calls of pow a level instead of one an entry).
        int begin = 0;
        for (int level = 1; level <= 256; ++level) {
            int end = kSize;
            if (level <= 255) {
                double v = (level - 0.5) / 255;
                double c = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                end = std::clamp(static_cast<int>(std::ceil(c * (kSize - 1))), begin, kSize);
                while (end > begin && Level(end - 1) >= level)
                    --end;
                while (end < kSize && Level(end) < level)
                    ++end;
            }
            std::fill(table_.begin() + begin, table_.begin() + end, static_cast<uint8_t>(level - 1));
            begin = end;
        }
    }
    // Total: NaN and what is not above 0 give 0, 1 and beyond give 255.
    uint8_t operator()(double c) const
    {
        if (!(c > 0))
            return table_[0];
        if (!(c < 1))
            return table_[kSize - 1];
        return table_[static_cast<int>(c * (kSize - 1) + 0.5)];
    }

private:
    static constexpr int kSize = 1 << 14;
    // The 8-bit sRGB level of entry i.
    static int Level(int i)
    {
        double c = static_cast<double>(i) / (kSize - 1);
        double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        return static_cast<int>(std::clamp(s * 255 + 0.5, 0.0, 255.0));
    }
    std::array<uint8_t, kSize> table_;
};

// The sample positions inside a pixel whose corners differ in brightness: a 4x4 grid whose
// points are shifted so that no two share a row or a column.
// kFirst picks four of them, one in each quarter of the pixel and no two in a row or a
// column of the grid; kSecond four more, likewise, in the rows and columns kFirst leaves
// empty. Together they are the samples of a pixel whose corners differ only in brightness.
struct DetailPattern {
    static constexpr int kFirst[4] = {2, 4, 11, 13};
    static constexpr int kSecond[4] = {1, 7, 8, 14};
    double x[16], y[16];
    DetailPattern()
    {
        for (int k = 0; k < 16; ++k) {
            int i = k % 4, j = k / 4;
            x[k] = (i + (j + 0.5) / 4) / 4;
            y[k] = (j + (i + 0.5) / 4) / 4;
        }
    }
};

// Points inside a pixel: an n x n grid shifted so that no two share a row or a column, so
// that an edge at any angle is measured in steps of about 1 / (n n) of the pixel. order[q]
// lists the points of the pixel's quarter q (left to right, then top to bottom).
template <int n>
struct RookPattern {
    static constexpr int kPoints = n * n;
    double x[kPoints], y[kPoints];
    int order[4][kPoints / 4];
    int central[4]; // the point of each quarter nearest the centre of its points
    RookPattern()
    {
        int filled[4] = {};
        for (int k = 0; k < kPoints; ++k) {
            int i = k % n, j = k / n;
            x[k] = (i + (j + 0.5) / n) / n;
            y[k] = (j + (i + 0.5) / n) / n;
            int q = (i >= n / 2 ? 1 : 0) + (j >= n / 2 ? 2 : 0);
            order[q][filled[q]++] = k;
        }
        for (int q = 0; q < 4; ++q) {
            double cx = 0, cy = 0;
            for (int k : order[q]) {
                cx += x[k];
                cy += y[k];
            }
            cx /= kPoints / 4;
            cy /= kPoints / 4;
            double best = 1e300;
            for (int k : order[q])
                if ((x[k] - cx) * (x[k] - cx) + (y[k] - cy) * (y[k] - cy) < best) {
                    best = (x[k] - cx) * (x[k] - cx) + (y[k] - cy) * (y[k] - cy);
                    central[q] = k;
                }
        }
    }
};

struct Corner {
    Vec3 color;
    int surface;
    int level; // brightness as 8-bit sRGB, for the contrast test
};

// The colors of the pixels of rows whose corners are known. Every pixel corner is sampled
// once (a pixel shares its corners with its neighbours). A pixel near a silhouette (a corner
// of it or of one of its eight neighbours sees another surface) is tested at 64 points for
// the surfaces it shows, so that an edge bulging into a pixel between its corners is found
// too; where it shows more than one, each surface is shaded once in each quarter of the
// pixel that it covers and weighted by the points it covers there. A pixel whose corners
// see one surface but differ in brightness takes 4 or 8 samples of its own; others average
// their corners. Averaging is in display-linear light.
class PixelColors {
public:
    PixelColors(const Tracer& tracer, const SrgbEncoder& encode, int width, int height, int cornerRows)
        : tracer_(tracer), encode_(encode), width_(width), height_(height), cornerRows_(cornerRows),
          corners_(static_cast<size_t>(cornerRows) * (width + 1))
    {
    }

    // Samples corners x0 to x1 - 1 (x0 even) of corner row y (0 to height), into their place
    // in the ring of rows. Where the scene's shading is smooth (Tracer::Smooth), a corner
    // between two that see the surface and differ by at most kSmoothLevels is their mean
    // instead of a sample of its own.
    void SampleCorners(int y, int x0, int x1)
    {
        Corner* row = &corners_[static_cast<size_t>(y % cornerRows_) * (width_ + 1)];
        auto sample = [&](int x) {
            Corner& c = row[x];
            c.color = tracer_.Sample(x, y, &c.surface);
            c.level = encode_(0.2126 * c.color.x + 0.7152 * c.color.y + 0.0722 * c.color.z);
        };
        if (!tracer_.Smooth()) {
            for (int x = x0; x < x1; ++x)
                sample(x);
            return;
        }
        for (int x = x0; x < x1; ++x)
            if (x % 2 == 0 || x + 1 == x1)
                sample(x);
        for (int x = x0 + 1; x + 1 < x1; x += 2) {
            const Corner &left = row[x - 1], &right = row[x + 1];
            if (left.surface >= 0 && left.surface == right.surface && std::abs(left.level - right.level) <= kSmoothLevels) {
                Corner& c = row[x];
                c.color = (left.color + right.color) * 0.5;
                c.surface = left.surface;
                c.level = encode_(0.2126 * c.color.x + 0.7152 * c.color.y + 0.0722 * c.color.z);
            } else {
                sample(x);
            }
        }
    }

    // Corners x0 to x1 - 1 of corner row y, whose rows y - 1 and y + 1 are sampled: where
    // the scene's shading is smooth, a corner between two that see the surface and differ
    // by at most kSmoothLevels is their mean; the others are sampled.
    void SampleCornersBetween(int y, int x0, int x1)
    {
        Corner* row = &corners_[static_cast<size_t>(y % cornerRows_) * (width_ + 1)];
        const Corner* above = Row(y - 1);
        const Corner* below = Row(y + 1);
        for (int x = x0; x < x1; ++x) {
            Corner& c = row[x];
            const Corner &a = above[x], &b = below[x];
            if (a.surface >= 0 && a.surface == b.surface && std::abs(a.level - b.level) <= kSmoothLevels) {
                c.color = (a.color + b.color) * 0.5;
                c.surface = a.surface;
            } else {
                c.color = tracer_.Sample(x, y, &c.surface);
            }
            c.level = encode_(0.2126 * c.color.x + 0.7152 * c.color.y + 0.0722 * c.color.z);
        }
    }

    // Pixels x0 to x1 - 1 (at most kSpan) of row y as 8-bit BGR into out; needs corner rows
    // y - 1 to y + 2 (those that exist).
    void Span(int y, int x0, int x1, uint8_t* out) const
    {
        const Corner* rows[4] = {Row(y - 1), Row(y), Row(y + 1), Row(y + 2)};
        // For the corner columns x0 - 1 to x1 + 1 (those outside the image repeat its edge):
        // the surface that the column's corners of those rows all see, -2 where they differ.
        int column[kSpan + 3];
        for (int i = x0 - 1; i <= x1 + 1; ++i) {
            int c = std::clamp(i, 0, width_);
            int s = rows[1][c].surface;
            for (const Corner* row : {rows[0], rows[2], rows[3]})
                if (row && row[c].surface != s)
                    s = -2;
            column[i - (x0 - 1)] = s;
        }
        // The small parts that reach into this row and these columns.
        std::vector<const Tracer::PixelRect*> small;
        for (const Tracer::PixelRect& r : tracer_.SmallParts())
            if (y >= r.y0 && y <= r.y1 && r.x1 >= x0 && r.x0 < x1)
                small.push_back(&r);
        for (int x = x0; x < x1; ++x) {
            const Corner &a = rows[1][x], &b = rows[1][x + 1], &c = rows[2][x], &d = rows[2][x + 1];
            bool crossed = a.surface != b.surface || a.surface != c.surface || a.surface != d.surface;
            const int* near4 = &column[x - x0]; // columns x - 1 to x + 2
            bool near = crossed || near4[0] != a.surface || near4[1] != a.surface || near4[2] != a.surface ||
                        near4[3] != a.surface;
            for (const Tracer::PixelRect* r : small)
                near = near || (x >= r->x0 && x <= r->x1);
            uint8_t* p = out + static_cast<size_t>(x - x0) * 3;
            if (!near && a.surface < 0) {
                p[0] = p[1] = p[2] = 0; // the background, black
                continue;
            }
            Vec3 color;
            if (!(near && Silhouette(x, y, a.surface, crossed, &color))) {
                int high = std::max(std::max(a.level, b.level), std::max(c.level, d.level));
                int low = std::min(std::min(a.level, b.level), std::min(c.level, d.level));
                color = high - low > kEdgeContrast ? Detail(x, y, a, b, c, d) : (a.color + b.color + c.color + d.color) * 0.25;
            }
            p[0] = encode_(color.z);
            p[1] = encode_(color.y);
            p[2] = encode_(color.x);
        }
    }

private:
    const Corner* Row(int y) const
    {
        if (y < 0 || y > height_)
            return nullptr;
        return &corners_[static_cast<size_t>(y % cornerRows_) * (width_ + 1)];
    }

    // A pixel near a silhouette. Unless its own corners disagree, 16 points test whether an
    // outline crosses it (false, having shaded nothing, when they all see the surface its
    // corners see). One that is crossed is measured at 64 points; where one point more or
    // less of a surface would move the pixel by more than kCoverageLevels of the display
    // (in dark pixels, where the display's curve is steep), at 256.
    bool Silhouette(int x, int y, int surface, bool crossed, Vec3* color) const
    {
        static const RookPattern<4> test;
        static const RookPattern<8> coarse;
        static const RookPattern<16> fine;
        if (!crossed) {
            int seen[test.kPoints];
            tracer_.SurfacesAt(x, y, test.x, test.y, test.kPoints, seen);
            bool uniform = true;
            for (int k = 0; k < test.kPoints; ++k)
                uniform = uniform && seen[k] == surface;
            if (uniform)
                return false;
        }
        double brightest = 0;
        bool mixed = false;
        Vec3 c = Measure(coarse, x, y, &brightest, &mixed);
        double step = brightest / coarse.kPoints;
        bool refine = !mixed; // the outline passes between the 64 points
        for (double v : {c.x, c.y, c.z})
            refine = refine || encode_(v + step) - encode_(v - step) > 2 * kCoverageLevels;
        if (refine)
            c = Measure(fine, x, y, &brightest, &mixed);
        *color = c;
        return true;
    }

    // The color of a pixel from the surfaces seen at the pattern's points: each surface is
    // shaded once in each quarter of the pixel that it covers, at the point nearest the
    // centre of what it covers there, and weighted by the points it covers. brightest: the
    // largest channel of those shadings; mixed: whether the points saw more than one surface
    // (the background counted as one).
    template <int n>
    Vec3 Measure(const RookPattern<n>& pattern, int x, int y, double* brightest, bool* mixed) const
    {
        constexpr int kPoints = RookPattern<n>::kPoints, kQuarter = kPoints / 4;
        int seen[kPoints];
        tracer_.SurfacesAt(x, y, pattern.x, pattern.y, kPoints, seen);
        *mixed = false;
        for (int k = 0; k < kPoints; ++k)
            *mixed = *mixed || seen[k] != seen[0];
        Vec3 sum;
        for (int q = 0; q < 4; ++q) {
            const auto& quarter = pattern.order[q];
            // A quarter that one surface covers whole is shaded at its central point.
            bool whole = true;
            for (int k : quarter)
                whole = whole && seen[k] == seen[quarter[0]];
            if (whole) {
                if (seen[quarter[0]] >= 0) {
                    int k = pattern.central[q];
                    Vec3 shade = tracer_.Sample(x + pattern.x[k], y + pattern.y[k], nullptr);
                    *brightest = std::max({*brightest, shade.x, shade.y, shade.z});
                    sum += shade * kQuarter;
                }
                continue;
            }
            struct Group {
                int surface, count, best;
                double cx, cy, bestDistance;
            };
            Group groups[kQuarter];
            int groupCount = 0;
            for (int k : quarter) {
                if (seen[k] < 0)
                    continue; // the background, which is black
                Group* g = groups;
                while (g < groups + groupCount && g->surface != seen[k])
                    ++g;
                if (g == groups + groupCount)
                    groups[groupCount++] = {seen[k], 0, -1, 0, 0, 1e300};
                ++g->count;
                g->cx += pattern.x[k];
                g->cy += pattern.y[k];
            }
            for (Group* g = groups; g < groups + groupCount; ++g) {
                g->cx /= g->count;
                g->cy /= g->count;
            }
            for (int k : quarter) {
                if (seen[k] < 0)
                    continue;
                Group* g = groups;
                while (g->surface != seen[k])
                    ++g;
                double dx = pattern.x[k] - g->cx, dy = pattern.y[k] - g->cy;
                if (dx * dx + dy * dy < g->bestDistance) {
                    g->bestDistance = dx * dx + dy * dy;
                    g->best = k;
                }
            }
            for (const Group* g = groups; g < groups + groupCount; ++g) {
                Vec3 shade = tracer_.Sample(x + pattern.x[g->best], y + pattern.y[g->best], nullptr);
                *brightest = std::max({*brightest, shade.x, shade.y, shade.z});
                sum += shade * g->count;
            }
        }
        return sum * (1.0 / kPoints);
    }

    // One surface covers the corners and only its brightness differs (a map's detail, a
    // shadow's edge): four samples spread over the pixel first. If they agree among
    // themselves and, on average, with the corners, the detail only touches the pixel's rim
    // and they and the corners give its color; otherwise four more, placed in the rows and
    // columns of the grid that the first left empty.
    Vec3 Detail(int x, int y, const Corner& a, const Corner& b, const Corner& c, const Corner& d) const
    {
        static const DetailPattern pattern;
        auto take = [&](int k) { return tracer_.Sample(x + pattern.x[k], y + pattern.y[k], nullptr); };
        Vec3 sum;
        int high = 0, low = 255, inner = 0;
        for (int k : DetailPattern::kFirst) {
            Vec3 s = take(k);
            int level = encode_(0.2126 * s.x + 0.7152 * s.y + 0.0722 * s.z);
            high = std::max(high, level);
            low = std::min(low, level);
            inner += level;
            sum += s;
        }
        int rim = a.level + b.level + c.level + d.level;
        if (high - low <= kEdgeContrast && std::abs(inner - rim) <= 4 * kEdgeContrast / 2)
            return (sum + a.color + b.color + c.color + d.color) * 0.125;
        for (int k : DetailPattern::kSecond)
            sum += take(k);
        return sum * 0.125;
    }

    const Tracer& tracer_;
    const SrgbEncoder& encode_;
    int width_, height_, cornerRows_;
    std::vector<Corner> corners_; // a ring of cornerRows_ rows of width_ + 1 corners
};

// The rows of an image, computed by any number of threads without a barrier, and written in
// order. The work is one sequence of tasks, each a piece of at most kSpan pixels of one row
// job: sampling a corner row, or computing a pixel row. A thread takes the next task of the
// sequence and, before computing it, waits until what it reads is done; every task it can
// wait for comes earlier in the sequence and was taken already, so the earliest task not
// done can always proceed. Corner rows run a few rows ahead of the pixel rows that read
// them, so that a thread seldom waits. The thread that completes a pixel row writes every
// complete row not yet written, in order. Corners live in a ring of cornerRows rows and
// pixel rows in a ring of as many rows, so memory stays the same whatever the height.
class RowSchedule {
public:
    RowSchedule(PixelColors& pixels, TgaWriter& writer, ProgressLine& line, int width, int height, bool smooth,
                int cornerRows, int lookahead)
        : pixels_(pixels), writer_(writer), line_(line), width_(width), height_(height), smooth_(smooth),
          rows_(cornerRows), cornerSpans_((width + kSpan) / kSpan), pixelSpans_((width + kSpan - 1) / kSpan),
          lead_(kLead + lookahead), cornerDone_(static_cast<size_t>(cornerRows)), pixelDone_(static_cast<size_t>(cornerRows)),
          out_(static_cast<size_t>(cornerRows) * width * 3)
    {
    }

    // The number of rows of corners a ring needs for a lookahead: every task that a corner
    // row's task waits for (the pixel rows reading the row its place held before) must come
    // earlier in the sequence.
    static int MinimumRows(int lookahead) { return kLead + lookahead + 4; }

    // Pixel row y reads corner rows placed at most y + 4 in their sequence, and places 0 to
    // height + 2 hold every corner row.
    int Tasks() const { return (lead_ + 2 * height_) * cornerSpans_; }

    void Task(int task)
    {
        if (failed_.load(std::memory_order_relaxed))
            return;
        try {
            int job = task / cornerSpans_, span = task % cornerSpans_;
            // The first lead_ jobs are corner rows; then pixel rows alternate with the
            // corner rows that follow.
            if (job < lead_)
                CornerTask(job, span);
            else if ((job - lead_) % 2 == 0)
                PixelTask((job - lead_) / 2, span);
            else
                CornerTask(lead_ + (job - lead_) / 2, span);
        } catch (...) {
            std::lock_guard<std::mutex> lock(writeMutex_);
            if (!error_)
                error_ = std::current_exception();
            failed_.store(true, std::memory_order_release);
            // Wakes every waiting thread: a sleeper wakes when the value it sleeps on
            // changes, and nothing reads these counts once a task has failed.
            for (std::atomic<int>& done : cornerDone_) {
                done.fetch_add(1, std::memory_order_release);
                done.notify_all();
            }
            written_.fetch_add(1, std::memory_order_release);
            written_.notify_all();
        }
    }

    // After every task has run: the first failure, if any.
    void Finish()
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    // The corner row computed at a place of the sequence of corner rows: 0, 1, 2, ... or,
    // where the shading is smooth, the even rows first and each odd row (between two sampled
    // ones, taking what it can from them) three places after the row below it: 0, 2, 4, 1,
    // 6, 3, 8, 5, ... A row beyond the image is none (-1).
    int CornerRowAt(int index) const
    {
        int y = !smooth_ || index < 2 ? index * (smooth_ ? 2 : 1) : index % 2 == 0 ? index + 2 : index - 2;
        return y <= height_ ? y : -1;
    }
    bool Between(int y) const { return smooth_ && y % 2 == 1 && y + 1 <= height_; }

    bool CornerRowDone(int y) const
    {
        return cornerDone_[static_cast<size_t>(y % rows_)].load(std::memory_order_acquire) >= (y / rows_ + 1) * cornerSpans_;
    }
    bool PixelRowDone(int y) const
    {
        return pixelDone_[static_cast<size_t>(y % rows_)].load(std::memory_order_acquire) >= (y / rows_ + 1) * pixelSpans_;
    }
    bool Written(int rows) const { return written_.load(std::memory_order_acquire) >= rows; }

    void CornerTask(int index, int span)
    {
        int y = CornerRowAt(index);
        if (y < 0)
            return;
        int x0 = span * kSpan, x1 = std::min(x0 + kSpan, width_ + 1);
        // The row's place in the ring held row y - rows_, which the pixel rows up to
        // y - rows_ + 1 read.
        if (!WaitWritten(y - rows_ + 2))
            return;
        if (Between(y)) {
            if (!WaitCornerRow(y - 1) || !WaitCornerRow(y + 1))
                return;
            pixels_.SampleCornersBetween(y, x0, x1);
        } else {
            pixels_.SampleCorners(y, x0, x1);
        }
        std::atomic<int>& done = cornerDone_[static_cast<size_t>(y % rows_)];
        if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == (y / rows_ + 1) * cornerSpans_)
            done.notify_all();
    }

    void PixelTask(int y, int span)
    {
        if (y >= height_ || span >= pixelSpans_)
            return;
        int x0 = span * kSpan, x1 = std::min(x0 + kSpan, width_);
        for (int c = std::max(y - 1, 0); c <= std::min(y + 2, height_); ++c)
            if (!WaitCornerRow(c))
                return;
        if (!WaitWritten(y - rows_ + 1))
            return;
        pixels_.Span(y, x0, x1, &out_[(static_cast<size_t>(y % rows_) * width_ + x0) * 3]);
        int done = pixelDone_[static_cast<size_t>(y % rows_)].fetch_add(1, std::memory_order_acq_rel) + 1;
        if (done == (y / rows_ + 1) * pixelSpans_)
            WriteRows();
    }

    // Writes the complete rows that follow those written, in order.
    void WriteRows()
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        int first = written_.load(std::memory_order_relaxed), y = first;
        for (; y < height_ && PixelRowDone(y) && !error_; ++y) {
            writer_.WriteRow(&out_[static_cast<size_t>(y % rows_) * width_ * 3]);
            written_.store(y + 1, std::memory_order_release);
            line_.Rows(y + 1, height_);
        }
        if (y > first)
            written_.notify_all();
    }

    // Waits until ready() holds, which only a change of value can bring about: a short
    // spin, then asleep until value changes (a corner row's count changes and wakes its
    // sleepers when the row is complete, the count of rows written at every write). false
    // when a task failed meanwhile.
    template <typename Ready>
    bool Wait(const std::atomic<int>& value, Ready ready)
    {
        for (int spin = 0;; ++spin) {
            if (failed_.load(std::memory_order_acquire))
                return false;
            int seen = value.load(std::memory_order_acquire);
            if (ready())
                return true;
            if (spin < 100) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                continue;
            }
            value.wait(seen, std::memory_order_acquire);
        }
    }
    bool WaitCornerRow(int y)
    {
        return Wait(cornerDone_[static_cast<size_t>(y % rows_)], [&] { return CornerRowDone(y); });
    }
    bool WaitWritten(int rows)
    {
        return Wait(written_, [&] { return Written(rows); });
    }

    PixelColors& pixels_;
    TgaWriter& writer_;
    ProgressLine& line_;
    const int width_, height_;
    const bool smooth_;
    const int rows_; // rows of each ring
    const int cornerSpans_, pixelSpans_;
    static constexpr int kLead = 5; // places of corner rows before pixel row 0 without lookahead
    const int lead_;                // corner rows computed before the first pixel row
    // Spans completed in each place of the rings, over all the rows it held.
    std::vector<std::atomic<int>> cornerDone_, pixelDone_;
    std::vector<uint8_t> out_; // the ring of pixel rows
    std::atomic<int> written_{0};
    std::atomic<bool> failed_{false};
    std::mutex writeMutex_; // the writer, the progress line, error_
    std::exception_ptr error_;
};

// An object added inside a material block that named no material would render with the
// default material in place of the one meant: such a scene is refused as a whole.
void RefuseMissingMaterials(const Proxy& proxy, const std::string& file)
{
    for (const Instance& inst : proxy.Instances()) {
        if (!inst.materialMissing)
            continue;
        std::string named = inst.material ? "names " + std::to_string(inst.material) + ", which is not a material"
                                          : "names no material";
        throw Failure("the material does not exist (a material block " + named + "); nothing was rendered and " +
                      Quote(file) + " is left as it was");
    }
}

} // namespace

Vec3 ToneCurve(Vec3 c)
{
    return Tone(c);
}

double ToneCurve(double x)
{
    return Tone(x);
}

void RenderImage(const Proxy& proxy, uint32_t cameraId, int width, int height, FILE* progress)
{
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        throw Failure("the image size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is outside 1 to 16384 pixels a side");
    const Pinhole& camera = std::get<Pinhole>(proxy.Get(cameraId, Kind::Camera).data);
    uint32_t imagerId = camera.imager ? camera.imager : proxy.OpenImager();
    if (!imagerId)
        throw Failure("no imager: make the camera inside an imager block");
    const TgaSaver& saver = std::get<TgaSaver>(proxy.Get(imagerId, Kind::Imager).data);

    ProgressLine line(progress, saver.file, width, height);
    try {
        RefuseMissingMaterials(proxy, saver.file);
        Tracer tracer(proxy, camera, width, height);
        TgaWriter writer(saver.file, width, height);
        static const SrgbEncoder encode;
        // With several threads, corner rows run ahead of the pixel rows that read them (at
        // least two tasks a thread, at most kAheadBytes of corners or 16 rows), and the rings
        // hold as many rows more and two a thread besides, within kRingBytes: a thread that
        // the system sets aside for a while holds up the others only after they ran through
        // that slack. One thread needs neither. A ring of more rows than the image has corner
        // rows would never be filled. Memory stays the rings', whatever the height.
        constexpr size_t kAheadBytes = size_t{512} << 10, kRingBytes = size_t{4} << 20;
        int threads = std::min(RenderThreads(), ThreadsWorthIt(width, height));
        int pixelSpans = (width + kSpan - 1) / kSpan;
        size_t rowBytes = (static_cast<size_t>(width) + 1) * sizeof(Corner);
        int lookahead = 0, cornerRows = RowSchedule::MinimumRows(0);
        if (threads > 1) {
            int fewest = (2 * threads + pixelSpans - 1) / pixelSpans;
            lookahead = std::max(fewest, static_cast<int>(std::min<size_t>(kAheadBytes / rowBytes, 16)));
            int needed = RowSchedule::MinimumRows(lookahead);
            size_t fit = kRingBytes / rowBytes;
            int slack = fit > static_cast<size_t>(needed)
                            ? static_cast<int>(std::min<size_t>(std::max(2 * threads, lookahead), fit - needed))
                            : 0;
            cornerRows = needed + slack;
        }
        cornerRows = std::min(cornerRows, height + 2);
        PixelColors pixels(tracer, encode, width, height, cornerRows);
        RowSchedule schedule(pixels, writer, line, width, height, tracer.Smooth(), cornerRows, lookahead);
        WorkerPool pool(threads);
        pool.Run(schedule.Tasks(), [&](int task) { schedule.Task(task); });
        schedule.Finish();
        writer.Commit();
    } catch (const Failure& e) {
        line.Failed(e.what());
        throw;
    } catch (const std::bad_alloc&) {
        line.Failed("not enough memory");
        throw;
    } catch (...) {
        line.Failed("an unexpected error");
        throw;
    }
    line.Done();
}

} // namespace lf
