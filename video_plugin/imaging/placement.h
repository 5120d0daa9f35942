// Where a crop of the source lands in the destination for each fit mode.
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace omvia {

// A rectangle in normalised units (0..1 of a picture's width and height).
struct RectF {
  float x = 0;
  float y = 0;
  float w = 1;
  float h = 1;
};

// Fit mode numbers: anything other than fill and fit behaves as stretch.
enum FitMode : int32_t { kFitFill = 0, kFitFit = 1, kFitStretch = 2 };

// Source rectangle in source pixels, destination rectangle in destination pixels.
struct Placement {
  float sx = 0, sy = 0, sw = 0, sh = 0;
  int32_t dx = 0, dy = 0, dw = 0, dh = 0;
};

Placement PlaceRect(int32_t srcW, int32_t srcH, const RectF& crop, int32_t fit, int32_t dstW,
                    int32_t dstH);

// Places `crop` of `src` into `dst` (whose size is already set) for `fit`;
// bars around a fitted picture are opaque black. Nothing when either is empty.
void RenderFitted(const Image& src, const RectF& crop, int32_t fit, Image& dst);

}  // namespace omvia
