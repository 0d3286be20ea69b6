#pragma once
// The "metallic-roughness" material: a Lambertian base and a GGX (Trowbridge-Reitz)
// highlight with Smith's height-correlated visibility and Schlick's Fresnel, the
// reflectance at normal incidence 0.04 for a dielectric and the base color for a metal;
// the dielectric (its base under its own reflection) and the metal mixed by metalness. Every
// input may come from a map: base color, metalness and roughness, a tangent-space normal map,
// emission, the sheen's color and roughness, the clear coat's own normal map; each map has a
// texture transform.
#include "TextureImage.h"

#include <memory>

namespace lf {

class Environment;

enum class AlphaMode { Opaque, Mask, Blend };

// A map's texture transform: uv' = matrix uv + offset (rotation times scale).
struct MapTransform {
    double matrix[2][2] = {{1, 0}, {0, 1}};
    Vec2 offset;
    Vec2 At(Vec2 uv) const
    {
        return {matrix[0][0] * uv.x + matrix[0][1] * uv.y + offset.x, matrix[1][0] * uv.x + matrix[1][1] * uv.y + offset.y};
    }
};

// The maps, in the order of their transforms.
enum MapIndex {
    kBaseMap,
    kMetalRoughMap,
    kNormalMap,
    kEmissionMap,
    kSheenColorMap,
    kSheenRoughnessMap,
    kClearcoatNormalMap,
    kMapCount
};

struct MetallicRoughness {
    Vec3 color{1, 1, 1}; // linear base color
    double metallic = 1, roughness = 1, opacity = 1;
    std::shared_ptr<const TextureImage> baseMap;       // sRGB, multiplies color
    std::shared_ptr<const TextureImage> metalRoughMap; // linear: roughness in green, metalness in blue
    std::shared_ptr<const TextureImage> normalMap;     // linear, tangent space, +y toward the image's top
    std::shared_ptr<const TextureImage> emissionMap;   // sRGB, multiplies emission
    double normalScale = 1;
    Vec3 emission;
    AlphaMode alphaMode = AlphaMode::Opaque;
    double alphaCutoff = 0.5;
    bool doubleSided = false;
    // Transmission: the share of the dielectric's diffuse part that passes through its
    // surface instead, through the same GGX lobe; the dielectric's reflectance at normal
    // incidence, from its index of refraction; a thickness above 0 makes the surface the
    // boundary of a volume (rays refract into it and out of it), 0 a thin wall (rays go
    // straight through); the volume absorbs absorption per unit of length travelled in it.
    double transmission = 0;
    double ior = 1.5, dielectricF0 = 0.04;
    double thickness = 0;
    Vec3 absorption;
    // A clear coat over it all: a dielectric GGX layer (F0 0.04) of this strength and
    // roughness, on the surface's own normal or on the normals of its own map (the base's
    // normal map stays beneath it), whose red and green the scale multiplies.
    double clearcoat = 0, clearcoatRoughness = 0;
    std::shared_ptr<const TextureImage> clearcoatNormalMap; // linear, tangent space, as normalMap
    double clearcoatNormalScale = 1;
    // The dielectric's specular reflection: its strength (which also sets its reflectance
    // at grazing angles) and a color multiplying its reflectance head-on (at most 1).
    bool specularGiven = false;
    double specular = 1;
    Vec3 specularColor{1, 1, 1};
    // Sheen: a layer of fine fibres over the base (under the clear coat) that glows toward
    // grazing angles, of this linear color and roughness; a black sheen has no layer.
    Vec3 sheenColor;
    double sheenRoughness = 0;
    std::shared_ptr<const TextureImage> sheenColorMap;     // sRGB, multiplies sheenColor
    std::shared_ptr<const TextureImage> sheenRoughnessMap; // its alpha (linear) multiplies sheenRoughness
    bool Sheen() const { return sheenColor.x > 0 || sheenColor.y > 0 || sheenColor.z > 0; }
    // Each map's texture transform (by MapIndex).
    MapTransform transforms[kMapCount];

    // Masked away whole: rays pass it as if it were not there.
    bool Hidden() const { return alphaMode == AlphaMode::Mask && opacity < alphaCutoff; }
    // Its alpha varies over the surface: masked or blended, with a base map of alpha.
    bool CutOut() const { return alphaMode != AlphaMode::Opaque && baseMap && baseMap->HasAlpha(); }
    // The alpha at texture coordinates uv (before the transform): the opacity times the
    // base map's alpha.
    double AlphaAt(Vec2 uv) const;
    // With a base map: its color at texture coordinates uv (before the transform) and, into
    // alpha, AlphaAt(uv), both from one lookup.
    Vec3 BaseMapAt(Vec2 uv, double* alpha) const;

    // The share of the light behind that it lets through (blend mode), 0 when opaque.
    double SeeThrough() const { return alphaMode == AlphaMode::Blend ? 1 - opacity : 0; }
    bool HasMaps() const
    {
        return baseMap || metalRoughMap || normalMap || emissionMap || sheenColorMap || sheenRoughnessMap ||
               clearcoatNormalMap;
    }
    // Rays refract into it and out of it: its inside is seen whatever "double-sided" says.
    bool Volume() const { return transmission > 0 && thickness > 0; }
};

// A point of a metallic-roughness surface with its maps read, ready for lighting.
class MetallicRoughnessPoint {
public:
    // outward: the surface's unit normal; backFacing: the viewer sees its other side; v:
    // unit vector toward the viewer; uv: texture coordinates; baseTexel (read where there is
    // a base map) and alpha: the base map's color and the alpha there, as
    // MetallicRoughness::BaseMapAt and AlphaAt give them (read once, for the cut-out test
    // too); dpdu, dpdv: how the point
    // moves with them, in world space (zero where unknown: no normal mapping). Without lit,
    // only what the way through a volume needs is read (the normal, the base color, the
    // roughness): neither the emission nor the sheen, and the point is not lit.
    MetallicRoughnessPoint(const MetallicRoughness& m, Vec3 outward, bool backFacing, Vec3 v, Vec2 uv, Vec3 baseTexel,
                           double alpha, Vec3 dpdu, Vec3 dpdv, bool lit = true);

    // The shading normal, facing the viewer's side.
    Vec3 Normal() const { return n_; }
    // The radiance reflected toward the viewer of a light from unit direction l whose
    // irradiance on a surface square to it is e.
    Vec3 Direct(Vec3 l, Vec3 e) const;
    // The radiance reflected of a uniform ambient radiance (scaled by the base color, as
    // every material is, and by what transmission leaves of the diffuse part; a sheen
    // adds its share over what it leaves of that).
    Vec3 Ambient(Vec3 ambient) const;
    // The radiance reflected of an environment: its irradiance by the diffuse part, its
    // GGX-filtered radiance around the mirror direction by the specular part.
    Vec3 Reflect(const Environment& environment) const;
    Vec3 Emission() const { return emission_; }
    // The alpha here (the opacity times the base map's alpha where it has one).
    double Alpha() const { return alpha_; }
    Vec3 Base() const { return base_; }
    double Roughness() const { return roughness_; }
    // The share of the light from behind that passes through the surface toward the
    // viewer (before the base color's tint): the transmitting dielectric's, what its
    // reflection over the lobe leaves.
    double Transmitted() const;

private:
    // The sheen's radiance toward the viewer of a light at cosine nl whose half vector with
    // the viewer is h (per unit of irradiance square to it), and (under) the share of the
    // base layer that the sheen leaves for it.
    Vec3 SheenDirect(Vec3 h, double nl, double* under) const;

    // The environment's reflectance scale (Environment::ReflectanceScale) at this point's
    // cosine and roughness, which every environment and the transmission read: looked up once.
    void Scale(double* a, double* b) const;
    mutable bool scaled_ = false;
    mutable double scaleA_ = 0, scaleB_ = 0;

    // The clear coat's highlight of a light from l (h: its half vector with the viewer), per
    // unit of irradiance square to it, and
    // (under) the share of what lies beneath that comes through the coat toward the viewer.
    double CoatDirect(Vec3 l, Vec3 h, double* under) const;

    // The dielectric's reflectance when its specular reflection is given: from its colored
    // reflectance head-on toward 1 at grazing angles (m5 = (1 - cosine)^5), times its strength.
    Vec3 DielectricFresnel(double m5) const { return (dielectricF0c_ + (Vec3{1, 1, 1} - dielectricF0c_) * m5) * specular_; }

    Vec3 base_, f0_, emission_, n_, v_, coatN_, dielectricF0c_;
    bool specularGiven_;
    double specular_;
    double metallic_, roughness_, nv_, alpha_, dielectricF0_, transmission_;
    double coat_, coatRoughness_, coatNv_;
    // The sheen: its color, roughness and distribution's alpha, its strongest channel, its
    // albedo E(n.v) seen from the viewer and what it leaves of the base layer there
    // (1 - strongest E(n.v)), its shadowing's lambda toward the viewer and the part of the
    // lambdas that is the same for every cosine.
    Vec3 sheen_;
    double sheenRoughness_ = 0, sheenAlpha_ = 0, sheenMax_ = 0, sheenAlbedo_ = 0, sheenUnder_ = 1, sheenLambdaV_ = 0,
           sheenHalfL_ = 0;
};

// The share of light arriving at cosine nv that the sheen's lobe of that roughness (its
// color white) reflects in all: its directional albedo, from a table (SheenAlbedoTable.h).
double SheenAlbedo(double nv, double roughness);

// The sheen's distribution for alpha = roughness^2 at the cosine nh of the half vector.
double SheenDistribution(double alpha, double nh);

} // namespace lf
