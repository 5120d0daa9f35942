#include "imaging/mask_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/parallel_for.h"

namespace omvia {

void MapMaskToOutput(const Placement& p, int32_t ow, int32_t oh, int32_t W, int32_t H, int32_t mw,
                     int32_t mh, const Gray& segMask, Gray& dst) {
  if (mw <= 0 || mh <= 0) return;
  dst.Resize(mw, mh);
  std::memset(dst.data.data(), 0, dst.data.size());
  if (segMask.Empty() || ow <= 0 || oh <= 0 || W <= 0 || H <= 0) return;
  const float kx = static_cast<float>(mw) / W, ky = static_cast<float>(mh) / H;
  const int32_t r0 = static_cast<int32_t>(ky * p.dy);
  const int32_t c0 = static_cast<int32_t>(kx * p.dx);
  if (r0 < 0 || c0 < 0 || r0 >= mh || c0 >= mw) return;
  const float rowsF = std::ceil(ky * p.dh), colsF = std::ceil(kx * p.dw);
  if (!(rowsF >= 1) || !(colsF >= 1)) return;
  const int32_t rows = static_cast<int32_t>(std::min<float>(rowsF, mh - r0));
  const int32_t cols = static_cast<int32_t>(std::min<float>(colsF, mw - c0));
  const int32_t maskW = segMask.width, maskH = segMask.height;
  const float srcX = p.sx * maskW / ow, srcY = p.sy * maskH / oh;
  const float srcW = p.sw * maskW / ow, srcH = p.sh * maskH / oh;
  if (!std::isfinite(srcX) || !std::isfinite(srcY) || !std::isfinite(srcW) || !std::isfinite(srcH)) return;
  ParallelFor(rows, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const float y = std::clamp(srcY + (i + 0.5f) * srcH / rows - 0.5f, 0.0f, float(maskH - 1));
      const int32_t y0 = static_cast<int32_t>(y), y1 = std::min(maskH - 1, y0 + 1);
      const float fy = y - y0;
      const uint8_t* m0 = segMask.Row(y0);
      const uint8_t* m1 = segMask.Row(y1);
      uint8_t* out = dst.Row(r0 + i) + c0;
      for (int32_t j = 0; j < cols; ++j) {
        const float x = std::clamp(srcX + (j + 0.5f) * srcW / cols - 0.5f, 0.0f, float(maskW - 1));
        const int32_t x0 = static_cast<int32_t>(x), x1 = std::min(maskW - 1, x0 + 1);
        const float fx = x - x0;
        // Interpolated as differences so that equal neighbours give their value
        // exactly (a weighted sum of four can land just below it and truncate).
        const float top = m0[x0] + (m0[x1] - m0[x0]) * fx;
        const float bottom = m1[x0] + (m1[x1] - m1[x0]) * fx;
        out[j] = static_cast<uint8_t>(top + (bottom - top) * fy);
      }
    }
  });
}

bool MaskBounds(const Gray& mask, int32_t threshold, RectF& out) {
  if (mask.Empty()) return false;
  int32_t minX = mask.width, minY = mask.height, maxX = -1, maxY = -1;
  for (int32_t y = 0; y < mask.height; ++y) {
    const uint8_t* row = mask.Row(y);
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < mask.width; ++x) {
      if (row[x] >= threshold) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    if (minY == mask.height) minY = y;
    maxY = y;
  }
  if (maxX < 0) return false;
  const float w = static_cast<float>(mask.width), h = static_cast<float>(mask.height);
  out = RectF{minX / w, minY / h, (maxX - minX + 1) / w, (maxY - minY + 1) / h};
  return true;
}

}  // namespace omvia
