// The camera of the tracer: its frame, the rays through the image plane, and where in the
// image the parts too small for the pixel corners lie.
#include "Tracer.h"

#include <algorithm>
#include <cmath>

namespace lf {

Tracer::Tracer(const Proxy& proxy, const Pinhole& camera, int width, int height)
    : ambient_(proxy.Ambient()), width_(width), height_(height), neutralTone_(camera.neutralTone)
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
                  !(m.metallicRoughness && (m.metallicRoughness->HasMaps() || only.seeThrough > 0 ||
                                            m.metallicRoughness->clearcoat > 0));
    }
}

Ray Tracer::PrimaryRay(double px, double py) const
{
    double sx = (px * twoOverWidth_ - 1) * tanX_;
    double sy = (1 - py * twoOverHeight_) * tanY_;
    return {eye_, Normalize(forward_ + right_ * sx + up_ * sy)};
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

} // namespace lf
