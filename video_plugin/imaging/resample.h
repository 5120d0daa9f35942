// Bilinear resampling with 8-bit weights.
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace omvia {

// Resamples the source rectangle (sx, sy, sw, sh in source pixels) of `src`
// into the rectangle (dx, dy, dw, dh) of `dst`, alpha 255. Nothing when dw or
// dh is not positive or the source is empty. The caller keeps the destination
// rectangle inside `dst`; rows and columns that fall outside it are skipped.
void Resample(const Image& src, float sx, float sy, float sw, float sh, Image& dst, int32_t dx,
              int32_t dy, int32_t dw, int32_t dh);

}  // namespace omvia
