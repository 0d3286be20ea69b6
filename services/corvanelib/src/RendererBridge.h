// Reaches the renderer service that the process has already loaded and makes a material
// in one of its scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct RendererArgument {
    enum class Type { Vector3, Number, Integer, String } type = Type::Number;
    std::string name;
    double numbers[3] = {0, 0, 0};
    int32_t integer = 0;
    std::string text;
};

// The renderer's file name, which is also its SONAME.
inline constexpr const char* kRendererModule = "LfWrapper.dll";

// The new material's identifier in the scene of sceneProxy; 0 and a reason in error when
// no renderer is loaded or it refuses the material.
uint32_t MakeRendererMaterial(uint32_t sceneProxy, const std::string& kind,
                              const std::vector<RendererArgument>& arguments,
                              std::string& error);

} // namespace corvane
