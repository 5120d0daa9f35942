#include "imaging/masked.h"

#include <algorithm>
#include <cstring>

#include "imaging/blend_kernel.h"
#include "imaging/scratch.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

// Position p of a mask side n stretched over `size` output positions.
struct Tap {
  int32_t p0, p1, f;
};

Tap TapFor(int32_t i, int32_t n, int32_t size) {
  const float p = std::clamp((i + 0.5f) * n / size - 0.5f, 0.0f, float(n - 1));
  const int32_t p0 = static_cast<int32_t>(p);
  return {p0, std::min(n - 1, p0 + 1), static_cast<int32_t>((p - p0) * 256)};
}

// True when the columns read the mask one to one (mask as wide as the output).
bool OneToOne(const MaskColumns& c, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    if (c.x0[i] != i || c.fx[i] != 0) return false;
  }
  return true;
}

}  // namespace

void BuildMaskColumns(int32_t width, int32_t maskW, MaskColumns& columns) {
  columns.x0.resize(width);
  columns.x1.resize(width);
  columns.fx.resize(width);
  for (int32_t i = 0; i < width; ++i) {
    const Tap t = TapFor(i, maskW, width);
    columns.x0[i] = t.p0;
    columns.x1[i] = t.p1;
    columns.fx[i] = t.f;
  }
}

// The bilinear value regrouped exactly (integer arithmetic): first down the
// two mask rows, V = fy x M(x, y1) + (256 - fy) x M(x, y0) (at most 65280),
// then across, ((256 - fx) x V(x0) + fx x V(x1)) >> 16.
OMVIA_SIMD_CLONES
void MaskRow(const Gray& mask, const MaskColumns& columns, int32_t height, int32_t y,
             uint8_t* row) {
  const Tap t = TapFor(y, mask.height, height);
  const uint8_t* m0 = mask.Row(t.p0);
  const uint8_t* m1 = mask.Row(t.p1);
  const uint32_t fy = static_cast<uint32_t>(t.f);
  uint32_t* v = ThreadScratch<uint32_t, 13>(static_cast<size_t>(mask.width));
  for (int32_t x = 0; x < mask.width; ++x) v[x] = fy * m1[x] + (256 - fy) * m0[x];
  const int32_t width = static_cast<int32_t>(columns.x0.size());
  const int32_t* x0 = columns.x0.data();
  const int32_t* x1 = columns.x1.data();
  const int32_t* fx = columns.fx.data();
  for (int32_t i = 0; i < width; ++i) {
    row[i] = static_cast<uint8_t>(((256 - uint32_t(fx[i])) * v[x0[i]] + uint32_t(fx[i]) * v[x1[i]]) >> 16);
  }
}

namespace {

// Calls blend(y, weights) per row with the per-pixel weights derived from the
// mask values by `weigh`; a mask of the output's own size is read directly.
template <class Weigh, class Blend>
void MaskedRows(int32_t width, int32_t height, const Gray& mask, Weigh weigh, Blend blend) {
  MaskColumns columns;
  BuildMaskColumns(width, mask.width, columns);
  const bool direct = mask.height == height && OneToOne(columns, width);
  ParallelFor(height, [&](int begin, int end) {
    uint8_t* values = ThreadScratch<uint8_t, 10>(width);
    uint8_t* weights = ThreadScratch<uint8_t, 11>(width);
    for (int y = begin; y < end; ++y) {
      if (direct) {
        std::memcpy(values, mask.Row(y), width);
      } else {
        MaskRow(mask, columns, height, y, values);
      }
      for (int32_t x = 0; x < width; ++x) weights[x] = weigh(values[x]);
      blend(y, weights);
    }
  });
}

}  // namespace

void BlendMasked(const Image& src, const Gray& mask, float amount, Image& dst) {
  if (mask.Empty() || !(amount > 0) || src.width != dst.width || src.height != dst.height ||
      dst.Empty()) {
    return;
  }
  const int32_t a = static_cast<int32_t>(std::min(amount, 1.0f) * 256);
  MaskedRows(
      dst.width, dst.height, mask, [a](uint8_t m) { return static_cast<uint8_t>((a * m) >> 8); },
      [&](int32_t y, const uint8_t* weights) {
        BlendPixels(dst.Row(y), src.Row(y), weights, dst.width, false);
      });
}

void Composite(const Image& bg, const Gray& mask, Image& dst) {
  if (mask.Empty() || bg.width != dst.width || bg.height != dst.height || dst.Empty()) return;
  MaskedRows(
      dst.width, dst.height, mask, [](uint8_t m) { return static_cast<uint8_t>(255 - m); },
      [&](int32_t y, const uint8_t* weights) {
        BlendPixels(dst.Row(y), bg.Row(y), weights, dst.width, false);
      });
}

}  // namespace omvia
