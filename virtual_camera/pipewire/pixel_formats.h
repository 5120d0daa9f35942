// Pixel layouts the Linux camera node offers besides the sender's own packed
// BGR, for consumers that only take YUV (most video-call applications).
#pragma once

#include <cstddef>
#include <cstdint>

namespace omvia {

// Packed 4:2:2 YUV (Y0 U Y1 V), BT.601 limited range, from packed BGR rows
// (top row first). `width` must be even; the output has width x 2 bytes a row.
void BgrToYuy2(const uint8_t* bgr, int width, int height, uint8_t* yuy2);

}  // namespace omvia
