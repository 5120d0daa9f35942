// Conversions for the preview and the virtual camera, and the luma probe.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace omvia {

// Writes width x height x 4 bytes of (R, G, B, 255) to `out`.
void ToRgba(const Image& image, uint8_t* out);
// Resizes `out` to width x height x 3 and fills it with packed (B, G, R).
void ToBgr24(const Image& image, std::vector<uint8_t>& out);
// Mean luma 0..1 over a sparse grid of samples; 0 for an empty image.
double MeanLuma(const Image& image);

}  // namespace omvia
