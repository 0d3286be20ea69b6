// Colors as people pick them and as the renderer takes them.
//
// A material file holds its colors as a color picker shows them: display (sRGB-encoded)
// values, 0 to 1 per component. The renderer works in linear light and takes linear
// reflectances, so each component goes through the sRGB transfer function on the way.
#pragma once

#include <algorithm>
#include <cmath>

namespace corvane {

// One display component (clamped into 0 to 1 first) as a linear one.
inline double DisplayToLinear(double value) {
    const double c = std::clamp(value, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// One linear component (clamped into 0 to 1; not a number gives 0) as a display one.
inline double LinearToDisplay(double value) {
    const double c = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

} // namespace corvane
