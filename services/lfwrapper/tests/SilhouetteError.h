#pragma once
// How far the pixels that a sphere's outline crosses are from a reference: the same scene
// rendered k times larger, each k x k block averaged in linear light. Used by the renderer's
// tests (which assert the figures) and its benchmark (which prints them).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace silhouette {

// An uncompressed 24-bit TGA as the renderer writes it: RGB rows from the top; empty when
// the file is not one.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline Image ReadTga(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image;
    if (bytes.size() < 18 || bytes[2] != 2 || bytes[16] != 24)
        return image;
    auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
    int w = u16(12), h = u16(14);
    size_t start = 18 + static_cast<uint8_t>(bytes[0]);
    bool topFirst = bytes[17] & 0x20;
    if (bytes.size() < start + static_cast<size_t>(w) * h * 3)
        return image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char* p = &bytes[start + (static_cast<size_t>(topFirst ? y : h - 1 - y) * w + x) * 3];
            uint8_t* q = &image.rgb[(static_cast<size_t>(y) * w + x) * 3];
            q[0] = static_cast<uint8_t>(p[2]);
            q[1] = static_cast<uint8_t>(p[1]);
            q[2] = static_cast<uint8_t>(p[0]);
        }
    return image;
}

inline double ToLinear(double level)
{
    double v = level / 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double ToLevel(double linear)
{
    return 255 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055);
}

struct Figures {
    int pixels = 0;       // pixels the outline crosses
    double mean = 0;      // levels of 255, the largest of the three channels' differences
    double p95 = 0;       // 95th percentile
    double max = 0;
    int over16 = 0;       // pixels more than 16 levels off
};

// Compares the pixels of image that a circle of radius (pixels) about (cx, cy) crosses with
// fine, the same render factor times larger. Empty figures when the sizes do not fit.
inline Figures Compare(const Image& image, const Image& fine, int factor, double cx, double cy, double radius)
{
    Figures f;
    if (image.width == 0 || fine.width != image.width * factor || fine.height != image.height * factor)
        return f;
    std::vector<double> errors;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // The pixel's square reaches from the circle's inside to its outside.
            double nx = std::clamp(cx, double(x), x + 1.0) - cx, ny = std::clamp(cy, double(y), y + 1.0) - cy;
            double fx = std::max(std::fabs(x - cx), std::fabs(x + 1 - cx));
            double fy = std::max(std::fabs(y - cy), std::fabs(y + 1 - cy));
            if (std::hypot(nx, ny) > radius || std::hypot(fx, fy) < radius)
                continue;
            double worst = 0;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int j = 0; j < factor; ++j)
                    for (int i = 0; i < factor; ++i)
                        sum += ToLinear(fine.At(factor * x + i, factor * y + j)[c]);
                worst = std::max(worst, std::fabs(ToLevel(sum / (factor * factor)) - image.At(x, y)[c]));
            }
            errors.push_back(worst);
        }
    if (errors.empty())
        return f;
    std::sort(errors.begin(), errors.end());
    f.pixels = static_cast<int>(errors.size());
    for (double e : errors) {
        f.mean += e;
        f.over16 += e > 16 ? 1 : 0;
    }
    f.mean /= f.pixels;
    f.p95 = errors[static_cast<size_t>(0.95 * (f.pixels - 1))];
    f.max = errors.back();
    return f;
}

} // namespace silhouette
