#include "Environment.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace lf {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The roughnesses whose lobes are prepared; between two, the radiance is interpolated.
// Roughness 0 is the mirror: the environment itself.
constexpr double kLevels[] = {0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.65, 0.8, 1.0};
constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];
constexpr int kGradientSteps = 129; // table entries over the cosine with the zenith, -1 to 1
constexpr int kSmallHeight = 128;   // rows of the box-filtered image; twice as many columns

// Point i of n of a Hammersley set: evenly spread, the same every time.
void Hammersley(int i, int n, double* u1, double* u2)
{
    uint32_t bits = static_cast<uint32_t>(i);
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    *u1 = (i + 0.5) / n;
    *u2 = bits * 0x1p-32;
}

// A half vector of the GGX distribution of width alpha around +z, for the point (u1, u2).
Vec3 GgxHalfVector(double alpha, double u1, double u2)
{
    double a2 = alpha * alpha;
    double cos2 = (1 - u2) / (1 + (a2 - 1) * u2);
    double cosTheta = std::sqrt(cos2), sinTheta = std::sqrt(std::max(0.0, 1 - cos2));
    double phi = 2 * kPi * u1;
    return {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
}

// Two unit vectors square to the unit vector n and to each other.
void Basis(Vec3 n, Vec3* t, Vec3* b)
{
    Vec3 other = std::fabs(n.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    *t = Normalize(Cross(other, n));
    *b = Cross(n, *t);
}

// The half vectors of a GGX lobe of roughness around +z: samples points of the
// distribution.
std::vector<Vec3> LobeHalfVectors(double roughness, int samples)
{
    double alpha = std::max(roughness * roughness, 1e-4);
    std::vector<Vec3> halves(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        double u1, u2;
        Hammersley(i, samples, &u1, &u2);
        halves[i] = GgxHalfVector(alpha, u1, u2);
    }
    return halves;
}

// The radiance of source gathered by a GGX lobe (given by its half vectors) around r, both
// in the environment's own space.
template <typename Source>
Vec3 Prefilter(const Source& source, Vec3 r, const std::vector<Vec3>& halves)
{
    Vec3 t, b;
    Basis(r, &t, &b);
    Vec3 sum;
    double weight = 0;
    for (Vec3 h : halves) {
        Vec3 hw = t * h.x + b * h.y + r * h.z;
        Vec3 l = hw * (2 * Dot(r, hw)) - r;
        double nl = Dot(r, l);
        if (nl <= 0)
            continue;
        sum += source(l) * nl;
        weight += nl;
    }
    return weight > 0 ? sum * (1 / weight) : source(r);
}

// A direction of the environment's space for longitude u (0 to 1) and v (0 at the zenith).
Vec3 LatLongDirection(double u, double v)
{
    double phi = (0.5 - u) * 2 * kPi, theta = v * kPi;
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The table of Environment::ReflectanceScale: kScaleSteps x kScaleSteps entries over the
// cosine nv and the roughness, both 0 to 1.
constexpr int kScaleSteps = 32;
struct ScaleTable {
    std::array<double, kScaleSteps * kScaleSteps> a{}, b{};
    ScaleTable()
    {
        constexpr int kSamples = 128;
        for (int j = 0; j < kScaleSteps; ++j) {
            double roughness = static_cast<double>(j) / (kScaleSteps - 1);
            double alpha = std::max(roughness * roughness, 1e-4), a2 = alpha * alpha;
            const std::vector<Vec3> halves = LobeHalfVectors(roughness, kSamples);
            for (int i = 0; i < kScaleSteps; ++i) {
                double nv = std::max(static_cast<double>(i) / (kScaleSteps - 1), 1e-3);
                Vec3 v{std::sqrt(1 - nv * nv), 0, nv};
                double sa = 0, sb = 0;
                for (Vec3 h : halves) {
                    double vh = Dot(v, h);
                    Vec3 l = h * (2 * vh) - v;
                    double nl = l.z, nh = h.z;
                    if (nl <= 0 || vh <= 0)
                        continue;
                    // F D Vis nl / pdf(l), with pdf(l) = D nh / (4 vh).
                    double vis = 0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
                    double term = vis * nl * 4 * vh / nh;
                    double m = 1 - vh, fc = m * m * m * m * m;
                    sa += (1 - fc) * term;
                    sb += fc * term;
                }
                a[j * kScaleSteps + i] = sa / kSamples;
                b[j * kScaleSteps + i] = sb / kSamples;
            }
        }
    }
};

} // namespace

void Environment::ReflectanceScale(double nv, double roughness, double* a, double* b)
{
    static const ScaleTable table;
    double x = std::clamp(nv, 0.0, 1.0) * (kScaleSteps - 1), y = std::clamp(roughness, 0.0, 1.0) * (kScaleSteps - 1);
    int i = std::min(static_cast<int>(x), kScaleSteps - 2), j = std::min(static_cast<int>(y), kScaleSteps - 2);
    double fx = x - i, fy = y - j;
    auto at = [&](const auto& t) {
        const double* row0 = &t[j * kScaleSteps + i];
        const double* row1 = row0 + kScaleSteps;
        return (row0[0] * (1 - fx) + row0[1] * fx) * (1 - fy) + (row1[0] * (1 - fx) + row1[1] * fx) * fy;
    };
    *a = at(table.a);
    *b = at(table.b);
}

Vec3 Environment::LatLong::Sample(Vec3 local) const
{
    double u = 0.5 - std::atan2(local.y, local.x) * (0.5 / kPi);
    double v = std::acos(std::clamp(local.z, -1.0, 1.0)) * (1 / kPi);
    double x = u * width - 0.5, y = std::clamp(v * height - 0.5, 0.0, height - 1.0);
    double fx = std::floor(x), fy = std::floor(y);
    double ax = x - fx, ay = y - fy;
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    x0 = ((x0 % width) + width) % width;
    int x1 = (x0 + 1) % width, y1 = std::min(y0 + 1, height - 1);
    auto at = [&](int tx, int ty) { return texels[static_cast<size_t>(ty) * width + tx]; };
    return (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
}

Environment::Environment(const Gradient& gradient, double intensity, const Mat4& toEnvironment)
    : gradient_(true), colors_(gradient), intensity_(intensity), toLocal_(toEnvironment),
      identity_(toEnvironment.IsIdentity())
{
    // Previews render scene after scene under the same sky: what Prepare makes of a gradient
    // depends on its colors and intensity alone, and is kept for the last one prepared.
    struct Prepared {
        Gradient colors;
        double intensity;
        std::array<Vec3, 9> sh;
        std::vector<std::vector<Vec3>> levels;
    };
    static std::mutex mutex;
    static std::optional<Prepared> last;
    auto same = [&](const Prepared& p) {
        auto equal = [](Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        return equal(p.colors.zenith, colors_.zenith) && equal(p.colors.horizon, colors_.horizon) &&
               equal(p.colors.ground, colors_.ground) && p.intensity == intensity_;
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (last && same(*last)) {
            std::copy(last->sh.begin(), last->sh.end(), sh_);
            gradientLevels_ = last->levels;
            return;
        }
    }
    Prepare();
    Prepared prepared{colors_, intensity_, {}, gradientLevels_};
    std::copy(std::begin(sh_), std::end(sh_), prepared.sh.begin());
    std::lock_guard<std::mutex> lock(mutex);
    last = std::move(prepared);
}

Environment::Environment(std::shared_ptr<const TextureImage> image, double intensity, const Mat4& toEnvironment)
    : gradient_(false), image_(std::move(image)), intensity_(intensity), toLocal_(toEnvironment),
      identity_(toEnvironment.IsIdentity())
{
    // The image box-filtered to kSmallHeight rows (or kept at its own size when smaller):
    // the source of the lobes and the irradiance.
    const TextureImage& im = *image_;
    small_.height = std::min(im.height, kSmallHeight);
    small_.width = std::min(im.width, 2 * kSmallHeight);
    small_.texels.assign(static_cast<size_t>(small_.width) * small_.height, Vec3{});
    std::vector<double> count(small_.texels.size(), 0);
    for (int y = 0; y < im.height; ++y) {
        int sy = static_cast<int>(static_cast<int64_t>(y) * small_.height / im.height);
        for (int x = 0; x < im.width; ++x) {
            int sx = static_cast<int>(static_cast<int64_t>(x) * small_.width / im.width);
            const float* p = &im.rgb[(static_cast<size_t>(y) * im.width + x) * 3];
            size_t k = static_cast<size_t>(sy) * small_.width + sx;
            small_.texels[k] += Vec3{p[0], p[1], p[2]} * intensity_;
            count[k] += 1;
        }
    }
    for (size_t k = 0; k < small_.texels.size(); ++k)
        small_.texels[k] = small_.texels[k] * (1 / count[k]);
    Prepare();
}

Vec3 Environment::Local(Vec3 d) const
{
    return identity_ ? d : Normalize(toLocal_.Vector(d));
}

Vec3 Environment::GradientRadiance(double z) const
{
    // Above the horizon the light rises quickly toward the zenith's; below, the floor's
    // color is reached within about seven degrees: a horizon line that mirrors show.
    if (z >= 0)
        return (colors_.horizon + (colors_.zenith - colors_.horizon) * std::sqrt(std::min(z, 1.0))) * intensity_;
    double t = std::min(1.0, -z * 8);
    return (colors_.horizon + (colors_.ground - colors_.horizon) * t) * intensity_;
}

Vec3 Environment::LocalRadiance(Vec3 local) const
{
    if (gradient_)
        return GradientRadiance(local.z);
    double u = 0.5 - std::atan2(local.y, local.x) * (0.5 / kPi);
    double v = std::acos(std::clamp(local.z, -1.0, 1.0)) * (1 / kPi);
    return image_->Sample(u, v) * intensity_;
}

void Environment::Prepare()
{
    // The irradiance: the radiance projected on the first nine spherical harmonics over a
    // grid of directions, each weighted by its solid angle.
    auto source = [&](Vec3 local) { return gradient_ ? GradientRadiance(local.z) : small_.Sample(local); };
    constexpr int kRows = 64, kColumns = 128;
    for (Vec3& c : sh_)
        c = {};
    for (int j = 0; j < kRows; ++j) {
        double v = (j + 0.5) / kRows;
        double weight = std::sin(v * kPi) * (kPi / kRows) * (2 * kPi / kColumns);
        for (int i = 0; i < kColumns; ++i) {
            Vec3 d = LatLongDirection((i + 0.5) / kColumns, v);
            Vec3 c = source(d) * weight;
            const double basis[9] = {0.282095,
                                     0.488603 * d.y,
                                     0.488603 * d.z,
                                     0.488603 * d.x,
                                     1.092548 * d.x * d.y,
                                     1.092548 * d.y * d.z,
                                     0.315392 * (3 * d.z * d.z - 1),
                                     1.092548 * d.x * d.z,
                                     0.546274 * (d.x * d.x - d.y * d.y)};
            for (int k = 0; k < 9; ++k)
                sh_[k] += c * basis[k];
        }
    }
    // The clamped cosine's convolution (pi, 2 pi / 3, pi / 4 by band), and the division by
    // pi of Diffuse, folded into the coefficients.
    const double band[9] = {1, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};
    for (int k = 0; k < 9; ++k)
        sh_[k] = sh_[k] * band[k];

    // The lobes.
    if (gradient_) {
        gradientLevels_.assign(kLevelCount, {});
        for (int level = 1; level < kLevelCount; ++level) {
            std::vector<Vec3>& table = gradientLevels_[level];
            table.resize(kGradientSteps);
            const std::vector<Vec3> halves = LobeHalfVectors(kLevels[level], 64);
            for (int k = 0; k < kGradientSteps; ++k) {
                double z = -1 + 2.0 * k / (kGradientSteps - 1);
                Vec3 r{std::sqrt(std::max(0.0, 1 - z * z)), 0, z};
                table[k] = Prefilter(source, r, halves);
            }
        }
        return;
    }
    // For an image, a map a level, coarser as the lobe widens, gathered from the box-filtered
    // image halved as often as the level's map is smaller.
    std::vector<LatLong> pyramid{small_};
    while (pyramid.back().height > 8 && pyramid.back().width > 16) {
        const LatLong& fine = pyramid.back();
        LatLong coarse;
        coarse.width = fine.width / 2;
        coarse.height = fine.height / 2;
        coarse.texels.resize(static_cast<size_t>(coarse.width) * coarse.height);
        for (int y = 0; y < coarse.height; ++y)
            for (int x = 0; x < coarse.width; ++x) {
                auto at = [&](int fx, int fy) { return fine.texels[static_cast<size_t>(fy) * fine.width + fx]; };
                coarse.texels[static_cast<size_t>(y) * coarse.width + x] =
                    (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) * 0.25;
            }
        pyramid.push_back(std::move(coarse));
    }
    imageLevels_.assign(kLevelCount, {});
    for (int level = 1; level < kLevelCount; ++level) {
        double roughness = kLevels[level];
        int height = roughness <= 0.1 ? 128 : roughness <= 0.2 ? 64 : roughness <= 0.4 ? 32 : 16;
        int samples = roughness <= 0.1 ? 8 : roughness <= 0.2 ? 32 : 64;
        height = std::min(height, small_.height);
        const LatLong* from = &pyramid.front();
        for (const LatLong& p : pyramid)
            if (p.height >= std::min(2 * height, small_.height))
                from = &p;
        auto gather = [&](Vec3 local) { return from->Sample(local); };
        const std::vector<Vec3> halves = LobeHalfVectors(roughness, samples);
        LatLong& map = imageLevels_[level];
        map.height = height;
        map.width = std::max(1, height * small_.width / small_.height);
        map.texels.resize(static_cast<size_t>(map.width) * map.height);
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x)
                map.texels[static_cast<size_t>(y) * map.width + x] =
                    Prefilter(gather, LatLongDirection((x + 0.5) / map.width, (y + 0.5) / map.height), halves);
    }
}

Vec3 Environment::Radiance(Vec3 d) const
{
    return LocalRadiance(Local(d));
}

Vec3 Environment::Diffuse(Vec3 n) const
{
    Vec3 d = Local(n);
    Vec3 e = sh_[0] * 0.282095 + sh_[1] * (0.488603 * d.y) + sh_[2] * (0.488603 * d.z) + sh_[3] * (0.488603 * d.x) +
             sh_[4] * (1.092548 * d.x * d.y) + sh_[5] * (1.092548 * d.y * d.z) +
             sh_[6] * (0.315392 * (3 * d.z * d.z - 1)) + sh_[7] * (1.092548 * d.x * d.z) +
             sh_[8] * (0.546274 * (d.x * d.x - d.y * d.y));
    return {std::max(e.x, 0.0), std::max(e.y, 0.0), std::max(e.z, 0.0)};
}

Vec3 Environment::Specular(Vec3 r, double roughness) const
{
    Vec3 local = Local(r);
    roughness = std::clamp(roughness, 0.0, 1.0);
    int level = 0;
    while (level + 2 < kLevelCount && kLevels[level + 1] < roughness)
        ++level;
    double t = (roughness - kLevels[level]) / (kLevels[level + 1] - kLevels[level]);
    auto at = [&](int k) -> Vec3 {
        if (k == 0)
            return LocalRadiance(local);
        if (!gradient_)
            return imageLevels_[k].Sample(local);
        const std::vector<Vec3>& table = gradientLevels_[k];
        double x = (std::clamp(local.z, -1.0, 1.0) + 1) * 0.5 * (kGradientSteps - 1);
        int i = std::min(static_cast<int>(x), kGradientSteps - 2);
        double f = x - i;
        return table[i] * (1 - f) + table[i + 1] * f;
    };
    if (t <= 0)
        return at(level);
    if (t >= 1)
        return at(level + 1);
    return at(level) * (1 - t) + at(level + 1) * t;
}

} // namespace lf
