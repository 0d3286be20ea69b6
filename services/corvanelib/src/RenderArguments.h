// The arguments the renderer is handed for a material: each argument of its renderer class
// from the material's render block (a literal value or the value of the parameter it names)
// or the class's default, read as the argument's type, clamped into the parameter's range,
// colors made linear, image paths taken from the material's folder.
#pragma once

#include "Library.h"
#include "RendererBridge.h"

#include <string>
#include <vector>

namespace corvane {

// False and the reason in error when the material does not make arguments; notes receive
// what was left out on the way (an image that does not exist).
bool RendererArguments(const Library& library, std::vector<RendererArgument>& out,
                       std::string& error, std::vector<std::string>& notes);

} // namespace corvane
