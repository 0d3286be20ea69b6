#include "MetallicRoughness.h"

#include "Environment.h"
#include "SheenAlbedoTable.h"

#include <algorithm>

namespace lf {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCoatF0 = 0.04; // a clear coat's reflectance head-on (an index of 1.5)
// The narrowest highlight (alpha) a point light makes: on the preview sphere a spot of
// about a pixel and a half across; sharper ones would be a single sample's spike. The
// environment's reflection keeps the roughness as given.
constexpr double kNarrowestAlpha = 0.002;
// The smoothest sheen: below it the fibres' lobe would be a sliver at the very horizon.
constexpr double kMinSheenRoughness = 0.07;

// A map's value at texture coordinates that repeat in both directions.
Vec3 Texel(const TextureImage& map, Vec2 uv)
{
    double v = uv.y;
    if (std::isfinite(v))
        v -= Floor(v);
    return map.Sample(uv.x, v);
}

double AlphaTexel(const TextureImage& map, Vec2 uv)
{
    double v = uv.y;
    if (std::isfinite(v))
        v -= Floor(v);
    return map.SampleAlpha(uv.x, v);
}

// Texel and AlphaTexel in one lookup.
Vec3 TexelWithAlpha(const TextureImage& map, Vec2 uv, double* alpha)
{
    double v = uv.y;
    if (std::isfinite(v))
        v -= Floor(v);
    return map.SampleWithAlpha(uv.x, v, alpha);
}

// The normal a tangent-space normal map gives at texture coordinates uv (before its
// transform) on a surface whose unit normal is outward and whose point moves by dpdu and dpdv
// with the coordinates; outward itself where the map cannot be laid there (no tangent, a
// transform that flattens the map, a texel that makes no normal).
Vec3 MappedNormal(const TextureImage& map, const MapTransform& transform, double scale, Vec3 outward, Vec2 uv,
                  Vec3 dpdu, Vec3 dpdv)
{
    const double(&t)[2][2] = transform.matrix;
    double det = t[0][0] * t[1][1] - t[0][1] * t[1][0];
    if (det == 0)
        return outward;
    // How the point moves with the transformed coordinates: through the inverse of the
    // transform's matrix.
    Vec3 du = (dpdu * t[1][1] - dpdv * t[1][0]) * (1 / det);
    Vec3 dv = (dpdv * t[0][0] - dpdu * t[0][1]) * (1 / det);
    Vec3 tangent = Normalize(du - outward * Dot(outward, du));
    Vec3 bitangent = Cross(outward, tangent);
    // The map's +y points toward the image's top, where v falls.
    if (Dot(bitangent, dv) > 0)
        bitangent = -bitangent;
    if (!(Dot(tangent, tangent) > 0.5))
        return outward;
    Vec3 texel = Texel(map, transform.At(uv));
    Vec3 local{(2 * texel.x - 1) * scale, (2 * texel.y - 1) * scale, 2 * texel.z - 1};
    Vec3 mapped = Normalize(tangent * local.x + bitangent * local.y + outward * local.z);
    return IsFinite(mapped) && Dot(mapped, mapped) > 0.5 ? mapped : outward;
}

// A GGX lobe of width alpha (roughness squared, at least the narrowest) toward a light:
// its distribution at the half vector's cosine nh and its height-correlated Smith
// visibility for the light's and the viewer's cosines nl and nv.
struct GgxLobe {
    double distribution, visibility;
    GgxLobe(double alpha, double nh, double nl, double nv)
    {
        alpha = std::max(alpha, kNarrowestAlpha);
        double a2 = alpha * alpha;
        double k = nh * nh * (a2 - 1) + 1;
        distribution = a2 / (kPi * k * k);
        visibility = 0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
    }
};

Vec3 Mix(Vec3 a, Vec3 b, double t)
{
    return a * (1 - t) + b * t;
}

// The sheen's visibility: the fit of its shadowing's lambda at cosine x.
double SheenL(double x, double alpha)
{
    double t = (1 - alpha) * (1 - alpha);
    double a = 21.5473 + (25.3245 - 21.5473) * t, b = 3.82987 + (3.32435 - 3.82987) * t;
    double c = 0.19823 + (0.16801 - 0.19823) * t, d = -1.97760 + (-1.27393 + 1.97760) * t;
    double e = -4.32054 + (-4.85967 + 4.32054) * t;
    return a / (1 + b * std::pow(x, c)) + d * x + e;
}

// The shadowing's lambda at a cosine; half: SheenL(0.5, alpha), the same for every cosine.
double SheenLambda(double cosine, double alpha, double half)
{
    return cosine < 0.5 ? std::exp(SheenL(cosine, alpha)) : std::exp(2 * half - SheenL(1 - cosine, alpha));
}

} // namespace

double SheenDistribution(double alpha, double nh)
{
    double inverse = 1 / alpha, sin2h = std::max(1 - nh * nh, 0.0);
    return (2 + inverse) * std::pow(sin2h, 0.5 * inverse) / (2 * kPi);
}

double SheenAlbedo(double nv, double roughness)
{
    // Read bilinearly from the table over the cosine and the roughness.
    double x = std::clamp(nv, 0.0, 1.0) * (kSheenCosines - 1);
    double y = std::clamp(roughness, 0.0, 1.0) * (kSheenRoughnesses - 1);
    if (!(x >= 0) || !(y >= 0)) // not a number
        x = y = 0;
    int i = std::min(static_cast<int>(x), kSheenCosines - 2), j = std::min(static_cast<int>(y), kSheenRoughnesses - 2);
    double fx = x - i, fy = y - j;
    double low = kSheenAlbedo[j][i] * (1 - fx) + kSheenAlbedo[j][i + 1] * fx;
    double high = kSheenAlbedo[j + 1][i] * (1 - fx) + kSheenAlbedo[j + 1][i + 1] * fx;
    return low * (1 - fy) + high * fy;
}

double MetallicRoughness::AlphaAt(Vec2 uv) const
{
    return CutOut() ? opacity * AlphaTexel(*baseMap, transforms[kBaseMap].At(uv)) : opacity;
}

Vec3 MetallicRoughness::BaseMapAt(Vec2 uv, double* alpha) const
{
    double mapAlpha;
    Vec3 texel = TexelWithAlpha(*baseMap, transforms[kBaseMap].At(uv), &mapAlpha);
    *alpha = CutOut() ? opacity * mapAlpha : opacity;
    return texel;
}

MetallicRoughnessPoint::MetallicRoughnessPoint(const MetallicRoughness& m, Vec3 outward, bool backFacing, Vec3 v,
                                               Vec2 uv, Vec3 baseTexel, double alpha, Vec3 dpdu, Vec3 dpdv,
                                               bool lit)
    : base_(m.color), emission_(m.emission), n_(outward), v_(v), metallic_(m.metallic), roughness_(m.roughness),
      alpha_(alpha), dielectricF0_(m.dielectricF0), transmission_(m.transmission), coat_(m.clearcoat),
      coatRoughness_(m.clearcoatRoughness)
{
    specularGiven_ = m.specularGiven;
    specular_ = m.specular;
    dielectricF0c_ = {std::min(m.dielectricF0 * m.specularColor.x, 1.0), std::min(m.dielectricF0 * m.specularColor.y, 1.0),
                      std::min(m.dielectricF0 * m.specularColor.z, 1.0)};
    coatN_ = outward;
    if (m.HasMaps()) {
        if (m.baseMap)
            base_ = base_ * baseTexel;
        if (m.metalRoughMap) {
            Vec3 mr = Texel(*m.metalRoughMap, m.transforms[kMetalRoughMap].At(uv));
            roughness_ *= mr.y;
            metallic_ *= mr.z;
        }
        if (m.emissionMap && lit)
            emission_ = emission_ * Texel(*m.emissionMap, m.transforms[kEmissionMap].At(uv));
        if (m.normalMap)
            n_ = MappedNormal(*m.normalMap, m.transforms[kNormalMap], m.normalScale, outward, uv, dpdu, dpdv);
        if (m.clearcoatNormalMap && coat_ > 0 && lit)
            coatN_ = MappedNormal(*m.clearcoatNormalMap, m.transforms[kClearcoatNormalMap], m.clearcoatNormalScale,
                                  outward, uv, dpdu, dpdv);
    }
    if (backFacing) {
        n_ = -n_;
        coatN_ = -coatN_;
    }
    coatNv_ = std::max(Dot(coatN_, v_), 1e-6);
    metallic_ = std::clamp(metallic_, 0.0, 1.0);
    roughness_ = std::clamp(roughness_, 0.0, 1.0);
    f0_ = Mix(Vec3{dielectricF0_, dielectricF0_, dielectricF0_}, base_, metallic_);
    nv_ = std::max(Dot(n_, v_), 1e-6);
    if (m.Sheen() && lit) {
        sheen_ = m.sheenColor;
        double sheenRoughness = m.sheenRoughness;
        if (m.sheenColorMap)
            sheen_ = sheen_ * Texel(*m.sheenColorMap, m.transforms[kSheenColorMap].At(uv));
        if (m.sheenRoughnessMap)
            sheenRoughness *= AlphaTexel(*m.sheenRoughnessMap, m.transforms[kSheenRoughnessMap].At(uv));
        sheenRoughness_ = std::clamp(sheenRoughness, kMinSheenRoughness, 1.0);
        sheenAlpha_ = sheenRoughness_ * sheenRoughness_;
        sheenMax_ = std::max({sheen_.x, sheen_.y, sheen_.z});
        sheenAlbedo_ = SheenAlbedo(nv_, sheenRoughness_);
        sheenHalfL_ = SheenL(0.5, sheenAlpha_);
        sheenLambdaV_ = SheenLambda(nv_, sheenAlpha_, sheenHalfL_);
        sheenUnder_ = std::clamp(1 - sheenMax_ * sheenAlbedo_, 0.0, 1.0);
    }
}

Vec3 MetallicRoughnessPoint::Ambient(Vec3 ambient) const
{
    Vec3 base = ambient * base_ * (1 - transmission_);
    return sheenMax_ > 0 ? base * sheenUnder_ + ambient * sheen_ * sheenAlbedo_ : base;
}

Vec3 MetallicRoughnessPoint::Direct(Vec3 l, Vec3 e) const
{
    double nl = Dot(n_, l);
    if (!(nl > 0))
        return {};
    Vec3 h = Normalize(l + v_);
    double nh = std::max(Dot(n_, h), 0.0), vh = std::max(Dot(v_, h), 0.0);
    const GgxLobe lobe(roughness_ * roughness_, nh, nl, nv_);
    // Schlick's Fresnel. The dielectric's diffuse part keeps what its own reflection (F0
    // 0.04) leaves; the highlight's Fresnel, linear in F0, is the dielectric's and the
    // metal's mixed.
    double m = 1 - vh, m5 = m * m * m * m * m;
    Vec3 fresnel = f0_ + (Vec3{1, 1, 1} - f0_) * m5;
    double dielectricFresnel = dielectricF0_ + (1 - dielectricF0_) * m5;
    Vec3 diffuse = base_ * ((1 - dielectricFresnel) * (1 - metallic_) / kPi) * (1 - transmission_);
    if (specularGiven_) {
        // The dielectric's colored, weighted reflection; its diffuse part keeps what the
        // strongest channel of it leaves.
        Vec3 dielectric = DielectricFresnel(m5);
        fresnel = Mix(dielectric, base_ + (Vec3{1, 1, 1} - base_) * m5, metallic_);
        double strongest = std::max({dielectric.x, dielectric.y, dielectric.z});
        diffuse = base_ * ((1 - strongest) * (1 - metallic_) / kPi) * (1 - transmission_);
    }
    Vec3 reflected = (diffuse + fresnel * (lobe.distribution * lobe.visibility)) * e * nl;
    if (sheenMax_ > 0) {
        double under;
        Vec3 sheen = SheenDirect(h, nl, &under);
        reflected = reflected * under + sheen * e;
    }
    if (coat_ > 0) {
        double under;
        double coat = CoatDirect(l, h, &under);
        reflected = reflected * under + e * coat;
    }
    return reflected;
}

Vec3 MetallicRoughnessPoint::SheenDirect(Vec3 h, double nl, double* under) const
{
    // The base keeps what the sheen reflects neither of the view nor of the light.
    *under = std::clamp(std::min(sheenUnder_, 1 - sheenMax_ * SheenAlbedo(nl, sheenRoughness_)), 0.0, 1.0);
    double nh = Dot(n_, h);
    double visibility = 1 / ((1 + sheenLambdaV_ + SheenLambda(nl, sheenAlpha_, sheenHalfL_)) * (4 * nv_ * nl));
    return sheen_ * (SheenDistribution(sheenAlpha_, nh) * visibility * nl);
}

double MetallicRoughnessPoint::CoatDirect(Vec3 l, Vec3 h, double* under) const
{
    // Seen through the coat, what lies beneath loses what the coat reflects of the view.
    double m = 1 - coatNv_, m5 = m * m * m * m * m;
    *under = 1 - coat_ * (kCoatF0 + (1 - kCoatF0) * m5);
    double nl = Dot(coatN_, l);
    if (!(nl > 0))
        return 0;
    double nh = std::max(Dot(coatN_, h), 0.0), vh = std::max(Dot(v_, h), 0.0);
    const GgxLobe lobe(coatRoughness_ * coatRoughness_, nh, nl, coatNv_);
    double mh = 1 - vh, mh5 = mh * mh * mh * mh * mh;
    return coat_ * (kCoatF0 + (1 - kCoatF0) * mh5) * lobe.distribution * lobe.visibility * nl;
}

void MetallicRoughnessPoint::Scale(double* a, double* b) const
{
    if (!scaled_) {
        Environment::ReflectanceScale(nv_, roughness_, &scaleA_, &scaleB_);
        scaled_ = true;
    }
    *a = scaleA_;
    *b = scaleB_;
}

Vec3 MetallicRoughnessPoint::Reflect(const Environment& environment) const
{
    double a, b;
    Scale(&a, &b);
    Vec3 mirror = n_ * (2 * Dot(n_, v_)) - v_;
    Vec3 radiance = environment.Specular(mirror, roughness_), irradiance = environment.Diffuse(n_);
    Vec3 specular = radiance * (f0_ * a + Vec3{b, b, b});
    double diffuseShare = (1 - metallic_) * (1 - (dielectricF0_ * a + b)) * (1 - transmission_);
    if (specularGiven_) {
        Vec3 dielectric = (dielectricF0c_ * a + Vec3{b, b, b}) * specular_;
        specular = radiance * Mix(dielectric, base_ * a + Vec3{b, b, b}, metallic_);
        diffuseShare = (1 - metallic_) * (1 - std::max({dielectric.x, dielectric.y, dielectric.z})) * (1 - transmission_);
    }
    Vec3 reflected = specular + base_ * irradiance * diffuseShare;
    if (sheenMax_ > 0) // the fibres' wide lobe takes the irradiance
        reflected = reflected * sheenUnder_ + sheen_ * irradiance * sheenAlbedo_;
    if (coat_ > 0) {
        double ca, cb;
        Environment::ReflectanceScale(coatNv_, coatRoughness_, &ca, &cb);
        double coat = coat_ * (kCoatF0 * ca + cb);
        Vec3 mirrorCoat = coatN_ * (2 * Dot(coatN_, v_)) - v_;
        reflected = reflected * (1 - coat) + environment.Specular(mirrorCoat, coatRoughness_) * coat;
    }
    return reflected;
}

double MetallicRoughnessPoint::Transmitted() const
{
    double a, b;
    Scale(&a, &b);
    return (1 - metallic_) * transmission_ * std::max(0.0, 1 - (dielectricF0_ * a + b)) * sheenUnder_;
}

} // namespace lf
