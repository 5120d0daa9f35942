// Per-pixel work driven by a mask of any size, bilinearly stretched over the
// picture, and the two blends built on it.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"
#include "imaging/parallel_for.h"
#include "imaging/scratch.h"

namespace omvia {

// Column lookup of a mask stretched over `width` output columns.
struct MaskColumns {
  std::vector<int32_t> x0, x1, fx;
};
void BuildMaskColumns(int32_t width, int32_t maskW, MaskColumns& columns);

// Reads the mask values of output rows, keeping the last two mask rows
// interpolated along x so that rows sharing them cost one vertical step each.
// One reader per thread (its buffers are the thread's scratch).
class MaskRowReader {
 public:
  MaskRowReader(const Gray& mask, const MaskColumns& columns, int32_t height);
  // Fills `row` (one byte per output column) with the values of output row y.
  void Read(int32_t y, uint8_t* row);

 private:
  const uint16_t* Horizontal(int32_t maskRow, int avoid, int& slot);

  const Gray& mask_;
  const MaskColumns& columns_;
  int32_t height_;
  uint16_t* rows_[2];
  int32_t cached_[2] = {-1, -1};
};

// Calls rowFn(y, values) for every output row (rows in parallel), `values`
// being the width mask values of that row. Nothing when the mask is empty.
template <class RowFn>
void ForEachMaskedRow(int32_t width, int32_t height, const Gray& mask, RowFn&& rowFn) {
  if (mask.Empty() || width <= 0 || height <= 0) return;
  // Reused so a steady size allocates nothing; the row workers use the
  // calling thread's table through this reference.
  thread_local MaskColumns table;
  MaskColumns& columns = table;
  BuildMaskColumns(width, mask.width, columns);
  ParallelFor(height, static_cast<size_t>(width) * 4, [&](int begin, int end) {
    uint8_t* values = ThreadScratch<uint8_t, 12>(static_cast<size_t>(width));
    MaskRowReader reader(mask, columns, height);
    for (int y = begin; y < end; ++y) {
      reader.Read(y, values);
      rowFn(y, static_cast<const uint8_t*>(values));
    }
  });
}

// Calls f(x, y, m) for every pixel of a width x height picture with the mask
// value m (0..255) at that pixel.
template <class F>
void ForEachMasked(int32_t width, int32_t height, const Gray& mask, F&& f) {
  ForEachMaskedRow(width, height, mask, [&](int32_t y, const uint8_t* values) {
    for (int32_t x = 0; x < width; ++x) f(x, y, values[x]);
  });
}

// dst moves toward src by up to `amount` (0..1) where the mask is high; alpha
// kept. Nothing when the mask is empty, amount <= 0 or the sizes differ.
void BlendMasked(const Image& src, const Gray& mask, float amount, Image& dst);

// dst kept where the mask is 255, `bg` where it is 0; alpha kept. Nothing when
// the mask is empty or the sizes differ.
void Composite(const Image& bg, const Gray& mask, Image& dst);

// Composite over `smallBg` stretched to the size of `dst` as Resample would
// stretch it, each background row made just before it is blended, so the
// full-size background is never stored. Nothing when an image or the mask is empty.
void CompositeStretched(const Image& smallBg, const Gray& mask, Image& dst);

}  // namespace omvia
