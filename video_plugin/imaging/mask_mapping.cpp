#include "imaging/mask_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/mask_mapping_avx2.h"
#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

// Per output column: the two source columns it blends and the weight of the
// second, one array each so the loops below vectorise. When every block of
// eight output columns reads within eight source columns (any upscaling map
// does), the blocks' first columns and the offsets from them are kept too.
struct ColumnTaps {
  std::vector<int32_t> x0, x1;
  std::vector<float> fx;
  std::vector<int32_t> base, rel;
  bool inBlocks = false;
};

// Fills base and rel for the whole blocks of eight columns; false when some
// block spans more than eight source columns.
bool FindBlocks(ColumnTaps& taps, int32_t cols) {
  const int32_t blocks = cols / 8;
  taps.base.resize(static_cast<size_t>(blocks));
  taps.rel.resize(static_cast<size_t>(blocks) * 8);
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t* x0 = taps.x0.data() + b * 8;
    const int32_t first = *std::min_element(x0, x0 + 8);
    if (*std::max_element(x0, x0 + 8) - first > 7) return false;
    taps.base[b] = first;
    for (int k = 0; k < 8; ++k) taps.rel[b * 8 + k] = x0[k] - first;
  }
  return true;
}

// Interpolated as differences so that equal neighbours give their value
// exactly (a weighted sum of four can land just below it and truncate). The
// source row is already in floats; its values are whole numbers up to 255, so
// their differences are exact and equal to the byte differences.
OMVIA_SIMD_CLONES
void BlendAcross(const float* __restrict src, const int32_t* __restrict x0, const int32_t* __restrict x1,
                 const float* __restrict fx, int32_t cols, float* __restrict line) {
  for (int32_t j = 0; j < cols; ++j) line[j] = src[x0[j]] + (src[x1[j]] - src[x0[j]]) * fx[j];
}

// One output row between two blended lines. The values lie in [0, 255], so
// truncating through int32 gives the bytes a direct conversion would, and the
// loop vectorises.
OMVIA_SIMD_CLONES
void BlendDown(const float* __restrict top, const float* __restrict bottom, float fy, int32_t cols,
               uint8_t* __restrict out) {
  for (int32_t j = 0; j < cols; ++j)
    out[j] = static_cast<uint8_t>(static_cast<int32_t>(top[j] + (bottom[j] - top[j]) * fy));
}

// Two source rows blended across, and which rows they are (-1: none yet).
struct SourceLines {
  float* line[2];
  int32_t row[2];
};

// Zeroes every byte of `dst` outside rows [r0, r0 + rows) x columns
// [c0, c0 + cols), which the mapping has written.
void ClearOutside(Gray& dst, int32_t r0, int32_t rows, int32_t c0, int32_t cols) {
  for (int32_t y = 0; y < dst.height; ++y) {
    uint8_t* row = dst.Row(y);
    if (y < r0 || y >= r0 + rows) {
      std::memset(row, 0, static_cast<size_t>(dst.width));
      continue;
    }
    std::memset(row, 0, static_cast<size_t>(c0));
    std::memset(row + c0 + cols, 0, static_cast<size_t>(dst.width - c0 - cols));
  }
}

// Writes the mask into its rectangle of `dst` and reports the rectangle
// (rows = 0 when nothing is written).
void MapInto(const Placement& p, int32_t ow, int32_t oh, int32_t W, int32_t H, int32_t mw, int32_t mh,
             const Gray& segMask, Gray& dst, int32_t& outR0, int32_t& outRows, int32_t& outC0, int32_t& outCols) {
  outR0 = outRows = outC0 = outCols = 0;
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
  // Column positions are the same on every row: found once, not per pixel.
  thread_local ColumnTaps table;
  ColumnTaps& taps = table;  // the row workers use the calling thread's table
  taps.x0.resize(static_cast<size_t>(cols));
  taps.x1.resize(static_cast<size_t>(cols));
  taps.fx.resize(static_cast<size_t>(cols));
  for (int32_t j = 0; j < cols; ++j) {
    const float x = std::clamp(srcX + (j + 0.5f) * srcW / cols - 0.5f, 0.0f, float(maskW - 1));
    const int32_t x0 = static_cast<int32_t>(x);
    taps.x0[j] = x0;
    taps.x1[j] = std::min(maskW - 1, x0 + 1);
    taps.fx[j] = x - x0;
  }
  taps.inBlocks = UseAvx2() && FindBlocks(taps, cols);
  const int32_t blocked = taps.inBlocks ? cols / 8 * 8 : 0;
  ParallelFor(rows, static_cast<size_t>(cols) * 4, [&](int begin, int end) {
    // Output rows come from few source rows: each source row is blended across
    // once per chunk into one of two lines, and every output row only mixes them.
    // Two blended lines, then the source row and its steps to the next
    // column, each with 8 values of slack for the block loads.
    std::vector<float> lines(2 * static_cast<size_t>(cols) + 2 * (static_cast<size_t>(maskW) + 8));
    SourceLines held{{lines.data(), lines.data() + cols}, {-1, -1}};
    float* source = lines.data() + 2 * static_cast<size_t>(cols);
    float* diff = source + maskW + 8;
    const auto fetch = [&](int32_t want, int32_t keep) -> const float* {
      for (int k = 0; k < 2; ++k)
        if (held.row[k] == want) return held.line[k];
      const int k = held.row[0] == keep ? 1 : 0;
      const uint8_t* m = segMask.Row(want);
      for (int32_t x = 0; x < maskW; ++x) source[x] = m[x];
      float* line = held.line[k];
      if (blocked > 0) {
        // src[x1] - src[x0] is diff[x0]: the next column's step, 0 at the last.
        for (int32_t x = 0; x + 1 < maskW; ++x) diff[x] = source[x + 1] - source[x];
        diff[maskW - 1] = 0;
        BlendAcrossBlocksAvx2(source, diff, taps.base.data(), taps.rel.data(), taps.fx.data(), blocked / 8, line);
      }
      BlendAcross(source, taps.x0.data() + blocked, taps.x1.data() + blocked, taps.fx.data() + blocked,
                  cols - blocked, line + blocked);
      held.row[k] = want;
      return held.line[k];
    };
    for (int i = begin; i < end; ++i) {
      const float y = std::clamp(srcY + (i + 0.5f) * srcH / rows - 0.5f, 0.0f, float(maskH - 1));
      const int32_t y0 = static_cast<int32_t>(y), y1 = std::min(maskH - 1, y0 + 1);
      const float fy = y - y0;
      const float* top = fetch(y0, y1);
      const float* bottom = fetch(y1, y0);
      uint8_t* out = dst.Row(r0 + i) + c0;
      BlendDown(top, bottom, fy, cols, out);
    }
  });
  outR0 = r0, outRows = rows, outC0 = c0, outCols = cols;
}

}  // namespace

void MapMaskToOutput(const Placement& p, int32_t ow, int32_t oh, int32_t W, int32_t H, int32_t mw,
                     int32_t mh, const Gray& segMask, Gray& dst) {
  if (mw <= 0 || mh <= 0) return;
  dst.Resize(mw, mh);
  // Only the bytes the mapping leaves are cleared: usually it fills the
  // whole mask, and writing every byte twice costs as much as the mapping.
  int32_t r0, rows, c0, cols;
  MapInto(p, ow, oh, W, H, mw, mh, segMask, dst, r0, rows, c0, cols);
  ClearOutside(dst, r0, rows, c0, cols);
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
