// Shading: the colour a ray sees where it meets a surface, from the materials, the lights,
// reflection, refraction and the tone curve.
#include "Tracer.h"

#include "Tone.h"

#include <algorithm>
#include <cmath>

namespace lf {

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
        color = color * m.map->Sample(u, v);
    if (s.pattern) {
        // The squares' parities, taken in floating point: square numbers beyond any integer
        // type (coordinates of 1e300 times the scale) are even, infinity and NaN count as
        // even too.
        auto odd = [&](double t) { return std::fabs(std::fmod(std::floor(t * s.pattern->scale), 2.0)) == 1.0; };
        color = color * (odd(u) != odd(v) ? s.pattern->color2 : s.pattern->color1);
    }
    return color;
}

Vec3 Tracer::Shade(const Ray& ray, int depth, int* surface, bool fromEye, int leaving) const
{
    Hit hit;
    if (!Intersect(ray, 0, 1e300, &hit, leaving)) {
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
    // Inside a volume with no bounce left, a ray gathers nothing whether the wall here is
    // kept or cut out: no map need be read.
    if (backFacing && m.Volume() && depth >= kMaxDepth)
        return {};
    // A ray going on from the inner side of a closed convex surface leaves it for good.
    int leaving = s.convex && backFacing ? hit.surface : -1;
    Vec2 uv = m.HasMaps() ? TextureCoordinates(s, hit) : Vec2{};
    double alpha = m.opacity;
    Vec3 baseTexel = m.baseMap ? m.BaseMapAt(uv, &alpha) : Vec3{1, 1, 1};
    if (m.alphaMode == AlphaMode::Mask && s.cutOut && alpha < m.alphaCutoff)
        // Cut out here: the ray goes on as if the surface were not there.
        return depth < kMaxDepth ? Shade({p - n * lift_, ray.d}, depth + 1, nullptr, fromEye, leaving) : Vec3{};
    Vec3 dpdu, dpdv; // for the normal maps alone
    if (m.normalMap || m.clearcoatNormalMap)
        TextureDerivatives(s, hit, &dpdu, &dpdv);
    bool inside = backFacing && m.Volume();
    MetallicRoughnessPoint point(m, outward, backFacing, v, uv, baseTexel, alpha, dpdu, dpdv, !inside);
    if (inside) // with a bounce left, as returned above otherwise
        return FromInside(ray, hit, p, n, point, depth, leaving);
    Vec3 color = point.Ambient(ambient_) + point.Emission();
    for (int index : s.environments)
        color += point.Reflect(*environments_[index]);
    for (int li : s.lights) {
        Vec3 l, irradiance;
        double nl;
        if (Arriving(s, hit.surface, p, n, backFacing, li, &l, &irradiance, &nl))
            color += point.Direct(l, irradiance * (1 / nl)); // Direct weighs by the mapped normal's cosine
    }
    if (m.transmission > 0 && depth < kMaxDepth) {
        double share = point.Transmitted();
        if (share > 0)
            color += point.Base() * Transmitted(ray, hit, p, n, point, depth, leaving) * share;
    }
    // Blending: what lies behind shows through by the share the alpha leaves.
    double through = s.cutOut && m.alphaMode == AlphaMode::Blend ? 1 - point.Alpha()
                     : s.interior                                 ? s.seeThrough
                                                                  : m.SeeThrough();
    if (through > 0 && depth < kMaxDepth) {
        Vec3 behind = Shade({p - n * lift_, ray.d}, depth + 1, nullptr, fromEye, leaving);
        color = color * (1 - through) + behind * through;
    }
    return color;
}

Vec3 Tracer::Continue(const Ray& ray, int depth, double roughness, int inside, const Vec3& absorption,
                       int leaving) const
{
    Hit hit;
    if (!Intersect(ray, 0, 1e300, &hit, leaving)) {
        if (!(roughness > 0))
            return EnvironmentRadiance(ray.d);
        Vec3 sum;
        for (const Environment* e : environments_)
            sum += e->Specular(ray.d, roughness);
        return sum;
    }
    Vec3 color = ShadeHit(ray, hit, depth, false);
    if (hit.surface == inside) // ray.d has unit length: t is the distance travelled inside
        color = color * Absorbed(absorption, hit.t);
    return color;
}

Vec3 Tracer::Transmitted(const Ray& ray, const Hit& hit, Vec3 p, Vec3 n, const MetallicRoughnessPoint& point,
                         int depth, int leaving) const
{
    const MetallicRoughness& m = *surfaces_[hit.surface].material->metallicRoughness;
    Ray on{p - n * lift_, ray.d};
    if (m.Volume()) {
        // Into the volume: bent toward the normal by 1 / ior, never past the critical angle.
        Vec3 ns = point.Normal();
        double eta = 1 / m.ior, cosi = std::clamp(-Dot(ray.d, ns), 0.0, 1.0);
        double cost = std::sqrt(std::max(0.0, 1 - eta * eta * (1 - cosi * cosi)));
        Vec3 refracted = Normalize(ray.d * eta + ns * (eta * cosi - cost));
        if (IsFinite(refracted) && Dot(refracted, n) < 0)
            on.d = refracted;
        return Continue(on, depth + 1, point.Roughness(), hit.surface, m.absorption);
    }
    return Continue(on, depth + 1, point.Roughness(), -1, m.absorption, leaving);
}

Vec3 Tracer::FromInside(const Ray& ray, const Hit& hit, Vec3 p, Vec3 n, const MetallicRoughnessPoint& point,
                        int depth, int leaving) const
{
    const MetallicRoughness& m = *surfaces_[hit.surface].material->metallicRoughness;
    Vec3 ns = point.Normal(); // toward the inside, where the ray comes from
    double cosi = std::clamp(-Dot(ray.d, ns), 0.0, 1.0);
    Vec3 mirror = ray.d + ns * (2 * cosi);
    Ray back{p + n * lift_, Dot(mirror, n) > 0 ? Normalize(mirror) : ray.d - n * (2 * Dot(ray.d, n))};
    double eta = m.ior, sin2t = eta * eta * (1 - cosi * cosi);
    if (!(sin2t < 1))
        return Continue(back, depth + 1, 0, hit.surface, m.absorption);
    double cost = std::sqrt(1 - sin2t);
    double fr = Schlick(m.dielectricF0, cost); // the cosine on the outer side
    Vec3 refracted = Normalize(ray.d * eta + ns * (eta * cosi - cost));
    Ray out{p - n * lift_, IsFinite(refracted) && Dot(refracted, n) < 0 ? refracted : ray.d};
    Vec3 outside = Continue(out, depth + 1, point.Roughness(), -1, m.absorption, leaving) * point.Base();
    // A weak reflection back inside (away from the critical angle) is not followed: the
    // light it carries leaves the volume elsewhere much as this ray's does, and following
    // it would make every ray inside a chain of kMaxDepth bounces.
    if (fr < kFollowedInnerReflection)
        return outside;
    Vec3 reflected = Continue(back, depth + 1, 0, hit.surface, m.absorption);
    return reflected * fr + outside * (1 - fr);
}

Vec3 Tracer::PointLightReflectance(const Surface& s, const Material& m, Vec3 albedo, Vec3 n, Vec3 v, Vec3 l,
                                   double nl, double nv, double alpha) const
{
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
    return f;
}

Vec3 Tracer::ThroughSolid(const Ray& ray, const Hit& hit, Vec3 p, Vec3 n, Vec3 outward, Vec3 reflected, double nv,
                          int depth) const
{
    const Surface& s = surfaces_[hit.surface];
    Vec3 lift = n * lift_;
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
            through = through * Absorbed(s.interior->absorption, far.t);
        }
    }
    Vec3 mirror = Shade({p + lift, reflected}, depth + 1, nullptr, false);
    return mirror * fr + through * (1 - fr);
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

    double alpha = std::max(m.roughness, kMinAlpha);
    for (int li : s.lights) {
        Vec3 l, irradiance;
        double nl;
        if (Arriving(s, hit.surface, p, n, backFacing, li, &l, &irradiance, &nl))
            color += PointLightReflectance(s, m, albedo, n, v, l, nl, nv, alpha) * irradiance;
    }

    if (depth >= kMaxDepth || (s.coatF0 < 0 && !s.interior))
        return color;
    Vec3 reflected = ray.d - n * (2 * Dot(ray.d, n));
    if (s.coatF0 >= 0) {
        double fc = Schlick(s.coatF0, nv);
        Vec3 mirror = Shade({p + n * lift_, reflected}, depth + 1, nullptr, false);
        color = color * (1 - fc) + mirror * fc;
    }
    if (s.interior && s.interior->transparency > 0) {
        double tr = s.interior->transparency;
        color = color * (1 - tr) + ThroughSolid(ray, hit, p, n, outward, reflected, nv, depth) * tr;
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

[[gnu::always_inline]] inline Vec3 Tracer::Display(Vec3 radiance) const
{
    return neutralTone_ ? NeutralTone(radiance) : Tone(radiance);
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
            return Display(ShadePlainSphere(p, n, v));
        Ray ray{eye_, -v};
        Hit hit;
        hit.t = Dot(p - eye_, ray.d);
        hit.surface = 0;
        hit.objectPoint = hit.objectNormal = p;
        return Display(ShadeHit(ray, hit, 0));
    }
    Vec3 radiance = Shade(PrimaryRay(px, py), 0, surface);
    return Display(radiance);
}

} // namespace lf
