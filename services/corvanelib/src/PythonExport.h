// A material as a Python script that builds it as a dict named material.
#pragma once

#include "Material.h"

#include <string>

namespace corvane {

// The script of the material read from (or to be written to) path.
std::string PythonScript(const std::string& path, const Material& material);

} // namespace corvane
