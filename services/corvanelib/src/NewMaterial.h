// A new material of a renderer class, as CreateLibrary makes it.
#pragma once

#include "Material.h"
#include "RenderClasses.h"

#include <string>
#include <string_view>

namespace corvane {

// What a new material's values are when its class gives no default.
inline constexpr std::string_view kNewVector = "0.8 0.8 0.8"; // a light grey for colors
inline constexpr std::string_view kNewNumber = "0";
// The range of the parameter that feeds the class's color.
inline constexpr std::string_view kColorRange = "0 1";

// Named name, of the class: a parameter for each pinned argument that has a value to start
// from (an image or material path has none yet), feeding that argument; a value for each
// other required argument.
Material NewMaterial(const RenderClass& renderClass, std::string name);

} // namespace corvane
