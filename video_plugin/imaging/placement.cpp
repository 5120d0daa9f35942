/*
 * Maps a normalised crop to source and destination rectangles, then draws it. PlaceRect does the
 * arithmetic: fill trims the source, fit shrinks the destination, and other modes keep both.
 * RenderFitted passes the result to Resample, painting black first when part of the destination
 * stays uncovered.
 */
#include "imaging/placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/parallel_for.h"
#include "imaging/resample.h"

namespace omvia {
namespace {

// NaN compares false everywhere; it is taken as the lower bound.
float Clamp01(float v) { return v >= 0 ? std::min(v, 1.0f) : 0.0f; }

void FillOpaqueBlack(Image& image) {
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(image.Row(y));
      std::fill(row, row + image.width, 0xFF000000u);
    }
  });
}

}  // namespace

Placement PlaceRect(int32_t srcW, int32_t srcH, const RectF& crop, int32_t fit, int32_t dstW,
                    int32_t dstH) {
  Placement p;
  const float cx = Clamp01(crop.x), cy = Clamp01(crop.y);
  // A NaN extent takes the whole remaining part.
  const float cw = std::isnan(crop.w) ? 1.0f : crop.w;
  const float ch = std::isnan(crop.h) ? 1.0f : crop.h;
  p.sx = srcW * cx;
  p.sy = srcH * cy;
  // At least one source pixel, even for a crop starting at the right edge, so the ratio below
  // never divides by zero.
  p.sw = std::max(1.0f, std::min(cw, 1 - cx) * srcW);
  p.sh = std::max(1.0f, std::min(ch, 1 - cy) * srcH);
  p.dx = 0;
  p.dy = 0;
  p.dw = dstW;
  p.dh = dstH;
  const float r = p.sw / p.sh;
  const float u = static_cast<float>(dstW) / std::max(1, dstH);
  if (fit == kFitFill) {
    // Destination narrower than the crop: 1920 x 1080 into 1080 x 1080 keeps 1080 source columns,
    // starting at 420.
    if (u < r) {
      const float w = p.sh * u;
      p.sx += (p.sw - w) / 2;
      p.sw = w;
    } else {
      const float h = p.sw / u;
      p.sy += (p.sh - h) / 2;
      p.sh = h;
    }
  } else if (fit == kFitFit) {
    // The same sizes under fit give dh = 607 and dy = 236, leaving bars above and below.
    if (u < r) {
      p.dh = std::max(1, static_cast<int32_t>(dstW / r));
    } else {
      p.dw = std::max(1, static_cast<int32_t>(dstH * r));
    }
    p.dx = (dstW - p.dw) / 2;
    p.dy = (dstH - p.dh) / 2;
  }
  return p;
}

void RenderFitted(const Image& src, const RectF& crop, int32_t fit, Image& dst) {
  if (src.Empty() || dst.Empty()) return;
  const Placement p = PlaceRect(src.width, src.height, crop, fit, dst.width, dst.height);
  // Resample writes only inside its rectangle, so bars would otherwise keep old pixels.
  if (p.dx != 0 || p.dy != 0 || p.dw != dst.width || p.dh != dst.height) FillOpaqueBlack(dst);
  Resample(src, p.sx, p.sy, p.sw, p.sh, dst, p.dx, p.dy, p.dw, p.dh);
}

}  // namespace omvia
