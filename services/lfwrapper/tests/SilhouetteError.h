#pragma once
// How far the pixels that a sphere's outline crosses are from a reference: the same scene
// rendered k times larger, each k x k block averaged in linear light. Used by the renderer's
// tests (which assert the figures) and its benchmark (which prints them).
#include "TgaReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace silhouette {

// An image as the renderer writes it, RGB rows from the top; empty when the file is not one.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline Image ReadTga(const std::string& path)
{
    shared::TgaImage tga;
    std::string error;
    Image image;
    if (!shared::ReadTgaFile(path, tga, error))
        return image;
    image.width = tga.width;
    image.height = tga.height;
    image.rgb.resize(static_cast<size_t>(tga.width) * tga.height * 3);
    for (size_t i = 0; i < image.rgb.size() / 3; ++i)
        for (size_t c = 0; c < 3; ++c)
            image.rgb[i * 3 + c] = tga.bgra[i * 4 + 2 - c];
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
