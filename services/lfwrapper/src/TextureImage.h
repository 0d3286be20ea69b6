#pragma once
// Texture images: read from PNG, JPEG or TGA files into linear light, kept for the process, and
// sampled where a ray meets a mapped surface.
#include "Common.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lf {

// An image in linear light, three floats a texel, rows from the top.
struct TextureImage {
    int width = 0, height = 0;
    std::vector<float> rgb;
    // Bilinear lookup; u wraps around, v is clamped. v = 0 is the top row.
    Vec3 Sample(double u, double v) const;
    size_t Bytes() const { return rgb.size() * sizeof(float); }
};

// Decides, from an image's size in pixels and the bytes it takes decoded, whether it may
// be loaded; raises a Failure to refuse it.
using TextureAdmission = std::function<void(int width, int height, size_t bytes)>;

// How a map's 8-bit values are read: as sRGB-encoded colors (converted to linear light) or
// as linear data (value / 255: normals, metalness and roughness).
enum class ImageEncoding { Srgb, Linear };

// Reads a PNG, JPEG or TGA file into linear light (the file's 8-bit values taken as
// encoding says). what names the argument in messages. The header is read first: sides beyond 16384
// pixels, and images that admit refuses, are refused before anything is decoded; so is a
// file whose data is shorter than its header announces (a truncated image never becomes a
// texture). Decoded images are kept for the process (up to 256 MB, the least recently used
// dropped first) and given out again while the file keeps its size and modification time;
// callers share them read-only.
std::shared_ptr<const TextureImage> LoadTextureImage(const std::string& path, const std::string& what,
                                                     ImageEncoding encoding, const TextureAdmission& admit);

} // namespace lf
