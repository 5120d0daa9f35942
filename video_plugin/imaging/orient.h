// Rotation (clockwise, multiples of 90 degrees), mirror and flip of a BGRA frame.
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace omvia {

// Copies `src` (height rows of width x 4 bytes, starts `stride` bytes apart)
// into `dst`, rotated by `rotation` degrees clockwise, then mirrored
// left-right and/or flipped upside-down. A rotation that is not a multiple of
// 90 behaves as 0. `dst` becomes height x width for 90 and 270. Nothing
// happens for a null source, a non-positive size or a stride below width x 4.
void Orient(const uint8_t* src, int32_t width, int32_t height, int32_t stride, int32_t rotation,
            bool mirror, bool flip, Image& dst);

}  // namespace omvia
