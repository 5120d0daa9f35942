/*
 * Clips an RGBA picture to the destination and blends the visible rectangle, with its rows split
 * among parallel chunks. Each chunk takes scratch memory for one row of weights, fills it from the
 * picture's alpha and the opacity, and lets BlendPixels mix that row in.
 */
#include "imaging/blend_rgba.h"

#include <algorithm>

#include "imaging/blend_kernel.h"
#include "imaging/parallel_for.h"
#include "imaging/scratch.h"

namespace omvia {

void BlendRgba(std::span<const uint8_t> rgba, int32_t w, int32_t h, int32_t x, int32_t y,
               float opacity, Image& dst) {
  if (w <= 0 || h <= 0 || dst.Empty()) return;
  if (static_cast<uint64_t>(rgba.size()) < static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4) return;
  // Opacity becomes 0..256, so 1.0 keeps alpha as it is (255 x 256 >> 8 = 255); NaN fails the
  // comparison and counts as 0.
  const int32_t a = static_cast<int32_t>((opacity > 0 ? std::min(opacity, 1.0f) : 0.0f) * 256);
  // Picture rows and columns that land inside dst, in 64 bits so that extreme offsets cannot
  // overflow.
  const int64_t row0 = std::max<int64_t>(0, -int64_t{y}), row1 = std::min<int64_t>(int64_t{dst.height} - y, h);
  const int64_t col0 = std::max<int64_t>(0, -int64_t{x}), col1 = std::min<int64_t>(int64_t{dst.width} - x, w);
  if (row0 >= row1 || col0 >= col1 || a == 0) return;
  const int32_t cols = static_cast<int32_t>(col1 - col0);
  ParallelFor(static_cast<int>(row1 - row0), static_cast<size_t>(cols) * 4, [&](int begin, int end) {
    uint8_t* weights = ThreadScratch<uint8_t, 20>(cols);
    for (int i = begin; i < end; ++i) {
      const int64_t row = row0 + i;
      const uint8_t* s = rgba.data() + (static_cast<size_t>(row) * w + col0) * 4;
      // A pixel whose A x a is at most 255 gets weight 0, i.e. is skipped.
      for (int32_t k = 0; k < cols; ++k) weights[k] = static_cast<uint8_t>((s[k * 4 + 3] * a) >> 8);
      uint8_t* d = dst.Row(static_cast<int32_t>(y + row)) + static_cast<size_t>(x + col0) * 4;
      BlendPixels(d, s, weights, cols, true);
    }
  });
}

}  // namespace omvia
