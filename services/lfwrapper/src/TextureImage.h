#pragma once
// Texture images: read from PNG, JPEG or TGA files into linear light, kept for the process, and
// sampled where a ray meets a mapped surface.
#include "Common.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lf {

// An image in linear light, three floats a texel, rows from the top; an image whose file
// has an alpha channel keeps it too (linear, 0 to 1), a fourth float a texel.
struct TextureImage {
    int width = 0, height = 0;
    std::vector<float> rgb;
    std::vector<float> alpha; // empty: the file has none (opaque)
    // Bilinear lookup; u wraps around, v is clamped. v = 0 is the top row.
    inline Vec3 Sample(double u, double v) const;
    // The alpha channel's bilinear lookup, the same way; 1 where the file has none.
    inline double SampleAlpha(double u, double v) const;
    // Both at once, from one footprint: the color, and the alpha into a.
    inline Vec3 SampleWithAlpha(double u, double v, double* a) const;
    bool HasAlpha() const { return !alpha.empty(); }
    size_t Bytes() const { return (rgb.size() + alpha.size()) * sizeof(float); }

private:
    struct Footprint;
    inline Footprint At(double u, double v) const;
    inline Vec3 Color(const Footprint& f) const;
    inline double Alpha(const Footprint& f) const;
};

// Decides, from an image's size in pixels and the bytes it takes decoded, whether it may
// be loaded; raises a Failure to refuse it.
using TextureAdmission = std::function<void(int width, int height, size_t bytes)>;

// How a map's 8-bit values are read: as sRGB-encoded colors (converted to linear light) or
// as linear data (value / 255: normals, metalness and roughness).
enum class ImageEncoding { Srgb, Linear };

// Reads a PNG, JPEG or TGA file into linear light (the file's 8-bit values taken as
// encoding says). what names the argument in messages. The header is read first: sides
// beyond LF_MAX_IMAGE_SIDE pixels, and images that admit refuses, are refused before
// anything is decoded; so is a
// file whose data is shorter than its header announces (a truncated image never becomes a
// texture). Decoded images are kept for the process (up to 256 MB, the least recently used
// dropped first) and given out again while the file keeps its size and modification time;
// callers share them read-only.
std::shared_ptr<const TextureImage> LoadTextureImage(const std::string& path, const std::string& what,
                                                     ImageEncoding encoding, const TextureAdmission& admit);

// std::floor, exactly, without the library call that the baseline instruction set needs:
// truncation, one step down for negative numbers with a fraction.
inline double Floor(double x)
{
    if (!(std::fabs(x) < 0x1p62))
        return std::floor(x); // huge (already whole), infinite or NaN
    double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1 : t;
}

// The four texels of a bilinear lookup (indexes of texels, rows from the top) and the
// weights of the right column (ax) and the bottom row (ay).
struct TextureImage::Footprint {
    size_t topLeft, topRight, bottomLeft, bottomRight;
    double ax, ay;
};

[[gnu::always_inline]] inline TextureImage::Footprint TextureImage::At(double u, double v) const
{
    // Coordinates that overflowed on the way here read the texel at 0: every index below
    // stays inside the image whatever the input.
    if (!std::isfinite(u))
        u = 0;
    if (!std::isfinite(v))
        v = 0;
    double x = (u - Floor(u)) * width - 0.5;
    double y = std::clamp(v, 0.0, 1.0) * height - 0.5;
    double fx = Floor(x), fy = Floor(y);
    // x lies in [-0.5, width - 0.5] and y in [-0.5, height - 0.5], so the neighbours are at
    // most one step outside the image: wrap (u) and clamp (v) without a division.
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    int x1 = x0 + 1, y1 = y0 + 1;
    if (x0 < 0)
        x0 += width;
    if (x1 >= width)
        x1 -= width;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height - 1);
    size_t top = static_cast<size_t>(y0) * width, bottom = static_cast<size_t>(y1) * width;
    return {top + x0, top + x1, bottom + x0, bottom + x1, x - fx, y - fy};
}

[[gnu::always_inline]] inline Vec3 TextureImage::Color(const Footprint& f) const
{
    auto texel = [&](size_t i) {
        const float* p = rgb.data() + i * 3;
        return Vec3{p[0], p[1], p[2]};
    };
    Vec3 top = texel(f.topLeft) * (1 - f.ax) + texel(f.topRight) * f.ax;
    Vec3 bottom = texel(f.bottomLeft) * (1 - f.ax) + texel(f.bottomRight) * f.ax;
    return top * (1 - f.ay) + bottom * f.ay;
}

[[gnu::always_inline]] inline double TextureImage::Alpha(const Footprint& f) const
{
    if (alpha.empty())
        return 1;
    auto at = [&](size_t i) { return static_cast<double>(alpha[i]); };
    double top = at(f.topLeft) * (1 - f.ax) + at(f.topRight) * f.ax;
    double bottom = at(f.bottomLeft) * (1 - f.ax) + at(f.bottomRight) * f.ax;
    return top * (1 - f.ay) + bottom * f.ay;
}

// The lookups, forced inline into the tracer's shading, where they run at every sample of a
// mapped surface.
[[gnu::always_inline]] inline Vec3 TextureImage::Sample(double u, double v) const
{
    return Color(At(u, v));
}

[[gnu::always_inline]] inline double TextureImage::SampleAlpha(double u, double v) const
{
    return alpha.empty() ? 1 : Alpha(At(u, v));
}

[[gnu::always_inline]] inline Vec3 TextureImage::SampleWithAlpha(double u, double v, double* a) const
{
    Footprint f = At(u, v);
    *a = Alpha(f);
    return Color(f);
}

} // namespace lf
