// The surfaces of the scene prepared for tracing, and where a ray meets them.
#include "Tracer.h"

#include <algorithm>
#include <cmath>

namespace lf {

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
        if (mr->transmission > 0) // shadows: what the transmission lets through of the rest
            base.seeThrough = 1 - (1 - base.seeThrough) * (1 - mr->transmission * (1 - mr->metallic));
        base.cutOut = mr->CutOut();
        base.cullBack = !mr->doubleSided && !mr->Volume(); // a volume's inside is seen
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
        if (s.cutOut && !s.interior) {
            // Masked: nothing through where it is kept; blended: what its alpha leaves.
            const MetallicRoughness& m = *s.material->metallicRoughness;
            double alpha = m.AlphaAt(TextureCoordinates(s, hit));
            if (m.alphaMode == AlphaMode::Mask && alpha >= m.alphaCutoff)
                return 0;
            if (m.alphaMode == AlphaMode::Blend)
                pass *= 1 - alpha;
        } else {
            if (!s.interior && !(s.seeThrough > 0))
                return 0;
            // A transparent solid lets through its transparency's share, a blending surface
            // what its opacity leaves; a solid's refraction is not followed for shadows.
            pass *= s.seeThrough;
        }
        tMin = hit.t + epsilon_ * 16;
        self = -1;
    }
    return pass;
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

} // namespace lf
