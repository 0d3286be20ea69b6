#pragma once
// The environment light: radiance arriving from every direction, far away. A studio-like
// gradient (bright above, a soft horizon, a dark floor) or an image in equirectangular
// form. What the tracer asks of it is prepared when the light is made: the irradiance of a
// diffuse surface (nine spherical-harmonic coefficients) and the radiance a glossy surface
// reflects, averaged over the GGX lobe of each of a few roughnesses.
#include "Matrix.h"
#include "TextureImage.h"

#include <memory>
#include <vector>

namespace lf {

class Environment {
public:
    struct Gradient {
        Vec3 zenith{1, 1, 1}, horizon{0.45, 0.45, 0.45}, ground{0.06, 0.06, 0.06};
    };
    // toEnvironment turns world directions into the environment's own (+z up); intensity
    // scales its radiance.
    Environment(const Gradient& gradient, double intensity, const Mat4& toEnvironment);
    Environment(std::shared_ptr<const TextureImage> image, double intensity, const Mat4& toEnvironment);

    // The radiance arriving from direction d (unit, world space): what a mirror reflects.
    Vec3 Radiance(Vec3 d) const;
    // The irradiance a surface of unit normal n receives, divided by pi: the radiance a
    // white Lambertian surface reflects.
    Vec3 Diffuse(Vec3 n) const;
    // The radiance a GGX lobe of the given roughness (alpha = roughness^2) around the
    // mirror direction r gathers.
    Vec3 Specular(Vec3 r, double roughness) const;

    // The scale and bias of the reflectance at normal incidence that the environment's
    // light, reflected by a GGX surface seen at cosine nv, is weighted by (Fresnel, the
    // distribution and the visibility averaged over the lobe): F0 * a + b.
    static void ReflectanceScale(double nv, double roughness, double* a, double* b);

private:
    // A map in equirectangular form: u around the up axis, v = 0 at the zenith.
    struct LatLong {
        int width = 0, height = 0;
        std::vector<Vec3> texels;
        Vec3 Sample(Vec3 local) const;
    };
    Vec3 Local(Vec3 d) const;
    Vec3 LocalRadiance(Vec3 local) const;
    Vec3 GradientRadiance(double z) const;
    void Prepare();

    bool gradient_;
    Gradient colors_;
    std::shared_ptr<const TextureImage> image_;
    LatLong small_; // the image box-filtered to a few hundred texels across
    double intensity_;
    Mat4 toLocal_;
    bool identity_;
    Vec3 sh_[9];
    // The lobes' radiance, one level a roughness of kLevels: for the gradient a table over
    // the cosine with the zenith, for an image a small map.
    std::vector<std::vector<Vec3>> gradientLevels_;
    std::vector<LatLong> imageLevels_;
};

} // namespace lf
