/*
 * Turns a normalised rectangle into pixel geometry and draws a white-framed picture there.
 * PlacePip works out position, size and border; DrawPip fills the bordered rectangle with white,
 * then resamples the picture over its middle, so the fill has to come first.
 */
#include "imaging/pip.h"

#include <algorithm>

#include "imaging/parallel_for.h"
#include "imaging/resample.h"

namespace omvia {
namespace {

// Float to int32 for geometry; NaN and out-of-range values are held in range.
int32_t ToInt(float v) {
  // The negated test also catches NaN, which becomes 0; converting an out-of-range float to int32
  // is undefined.
  if (!(v > -2e9f)) return v != v ? 0 : -2000000000;
  return v < 2e9f ? static_cast<int32_t>(v) : 2000000000;
}

}  // namespace

PipLayout PlacePip(int32_t W, int32_t H, const RectF& pipRect, int32_t pipW, int32_t pipH) {
  PipLayout l;
  l.pw = std::max(16, ToInt(W * pipRect.w));
  // A 1080 x 1920 picture drawn 480 wide gets height 1920 * 480 / 1080 = 853.
  l.ph = std::max<int32_t>(16, static_cast<int32_t>(std::min<int64_t>(
                                   int64_t{pipH} * l.pw / std::max(1, pipW), 2000000000)));
  l.px = ToInt(W * pipRect.x);
  // Pulls the picture up so it ends at the bottom edge; one taller than the output gets a negative
  // py.
  l.py = std::min(ToInt(H * pipRect.y), H - l.ph);
  l.border = std::max(1, H / 360);
  return l;
}

void DrawPip(const Image& pip, const RectF& pipRect, Image& output) {
  if (pip.Empty() || output.Empty()) return;
  const int32_t W = output.width, H = output.height;
  const PipLayout l = PlacePip(W, H, pipRect, pip.width, pip.height);
  const int64_t b = l.border;
  // 64-bit sums, since px and pw can both reach 2000000000.
  const int64_t top = std::max<int64_t>(0, int64_t{l.py} - b), bottom = std::min<int64_t>(int64_t{l.py} + l.ph + b, H);
  const int64_t left = std::max<int64_t>(0, int64_t{l.px} - b), right = std::min<int64_t>(int64_t{l.px} + l.pw + b, W);
  if (top < bottom && left < right) {
    ParallelFor(static_cast<int>(bottom - top), static_cast<size_t>(right - left) * 4, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) {
        uint32_t* row = reinterpret_cast<uint32_t*>(output.Row(static_cast<int32_t>(top + i)));
        std::fill(row + left, row + right, 0xFFFFFFFFu);
      }
    });
  }
  const int32_t x = std::max(0, l.px), y = std::max(0, l.py);
  const int32_t w = std::min(W - x, l.pw), h = std::min(H - y, l.ph);
  Resample(pip, 0, 0, static_cast<float>(pip.width), static_cast<float>(pip.height), output, x, y,
           w, h);
}

}  // namespace omvia
