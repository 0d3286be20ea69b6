#pragma once
// Tone and colour: the tone curve that brings scene radiance to the display (linear near
// black, a soft shoulder, white at kWhite), the brightness of a colour, and the sRGB
// encoding of display-linear values into 8-bit levels.
#include "Common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace lf {

constexpr double kWhite = 4.0;       // radiance the tone curve maps to full white

// Reinhard's curve stretched so that kWhite reaches 1, before its division by 1 + x.
inline double ToneNumerator(double x)
{
    return x * (1 + x / (kWhite * kWhite));
}

// The tone curve, inlined where the tracer ends a sample. Total: NaN and what is not above
// 0 give 0, kWhite and beyond (infinity too) give 1.
inline double Tone(double x)
{
    if (!(x > 0))
        return 0;
    if (!(x < kWhite))
        return 1;
    // A gentle shoulder instead of a hard clip, and linear near black.
    return std::min(ToneNumerator(x) / (1 + x), 1.0);
}

[[gnu::always_inline]] inline Vec3 Tone(Vec3 c)
{
    // One division for the three channels' 1 / (1 + x).
    double ax = 1 + std::max(c.x, 0.0), ay = 1 + std::max(c.y, 0.0), az = 1 + std::max(c.z, 0.0);
    double r = 1 / (ax * ay * az);
    if (!(r > 0) || !std::isfinite(c.x + c.y + c.z))
        return {Tone(c.x), Tone(c.y), Tone(c.z)};
    auto curve = [](double x, double inv) {
        if (!(x > 0))
            return 0.0;
        return std::min(ToneNumerator(x) * inv, 1.0);
    };
    return {curve(c.x, r * ay * az), curve(c.y, r * ax * az), curve(c.z, r * ax * ay)};
}

// The "neutral" curve a camera may ask for: a colour whose brightest channel stays below
// kNeutralKnee is shown as it is, so that a colour keeps its hue and saturation through the
// midtones; above, the brightest channel approaches 1 along a shoulder that meets the
// straight part smoothly, the other channels are scaled with it (the hue kept), and the
// more a colour is compressed, the more it turns toward white, as film does. Total, as
// Tone is.
constexpr double kNeutralKnee = 0.8;

inline Vec3 NeutralTone(Vec3 c)
{
    c = {std::isfinite(c.x) ? std::max(c.x, 0.0) : (c.x > 0 ? kWhite * 1e6 : 0.0),
         std::isfinite(c.y) ? std::max(c.y, 0.0) : (c.y > 0 ? kWhite * 1e6 : 0.0),
         std::isfinite(c.z) ? std::max(c.z, 0.0) : (c.z > 0 ? kWhite * 1e6 : 0.0)};
    double peak = std::max({c.x, c.y, c.z});
    if (!(peak > kNeutralKnee))
        return c;
    // 1 - (1 - k)^2 / (peak + 1 - 2k): value k and slope 1 at the knee, 1 at infinity.
    constexpr double kRoom = 1 - kNeutralKnee;
    double shown = 1 - kRoom * kRoom / (peak - kNeutralKnee + kRoom);
    c = c * (shown / peak);
    double keep = 1 / (1 + 0.15 * (peak - shown));
    Vec3 white{shown, shown, shown};
    return white + (c - white) * keep;
}

// The brightness of a display-linear colour (the sRGB primaries' weights).
inline double Luminance(Vec3 c)
{
    return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z;
}

// Display-linear 0..1 to 8-bit sRGB.
class SrgbEncoder {
public:
    SrgbEncoder()
    {
        // Entry i holds Level(i). The levels only grow with i, so the table is filled by
        // finding where each level begins: from the inverse curve, then checked against
        // Level itself (a few calls of pow a level instead of one an entry).
        int begin = 0;
        for (int level = 1; level <= 256; ++level) {
            int end = kSize;
            if (level <= 255) {
                double v = (level - 0.5) / 255;
                double c = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                end = std::clamp(static_cast<int>(std::ceil(c * (kSize - 1))), begin, kSize);
                while (end > begin && Level(end - 1) >= level)
                    --end;
                while (end < kSize && Level(end) < level)
                    ++end;
            }
            std::fill(table_.begin() + begin, table_.begin() + end, static_cast<uint8_t>(level - 1));
            begin = end;
        }
    }
    // Total: NaN and what is not above 0 give 0, 1 and beyond give 255.
    uint8_t operator()(double c) const
    {
        if (!(c > 0))
            return table_[0];
        if (!(c < 1))
            return table_[kSize - 1];
        return table_[static_cast<int>(c * (kSize - 1) + 0.5)];
    }

private:
    static constexpr int kSize = 1 << 14;
    // The 8-bit sRGB level of entry i.
    static int Level(int i)
    {
        double c = static_cast<double>(i) / (kSize - 1);
        double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        return static_cast<int>(std::clamp(s * 255 + 0.5, 0.0, 255.0));
    }
    std::array<uint8_t, kSize> table_;
};

} // namespace lf
