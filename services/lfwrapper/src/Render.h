#pragma once
#include "Scene.h"

#include <cstdio>

namespace lf {

// Renders what camera sees into the TGA file of its imager (the one whose block was open
// when the camera was made, else the one open now). Prints a progress line on progress.
// A Failure when the scene cannot be rendered or the file cannot be written; the file is
// then left as it was.
void RenderImage(const Proxy& proxy, uint32_t camera, int width, int height, FILE* progress);

} // namespace lf
