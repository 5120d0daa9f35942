// The overlay: an RGBA picture alpha-blended onto the output.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/image.h"

namespace omvia {

// Draws the w x h RGBA picture (rows top-down, no padding) with its top-left
// corner at (x, y) of `dst`, clipped to `dst`, scaled by `opacity` (0..1).
// Destination alpha is kept. Nothing when `rgba` holds fewer than w x h x 4 bytes.
void BlendRgba(std::span<const uint8_t> rgba, int32_t w, int32_t h, int32_t x, int32_t y,
               float opacity, Image& dst);

}  // namespace omvia
