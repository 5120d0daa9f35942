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

// The rows Resample writes, one at a time, for callers that use each row while
// it is still in cache instead of storing a whole picture. Columns i0 .. i0 +
// cols - 1 of the source rectangle stretched to dw x dh; the caller has checked
// what Resample checks (sizes positive, coordinates finite). The column table
// lives in the constructing thread's scratch: build the object on the thread
// that then runs the ParallelFor, and give every chunk its own Cache.
class StretchedRows {
 public:
  StretchedRows(const Image& src, float sx, float sy, float sw, float sh, int32_t dw, int32_t dh, int32_t i0,
                int32_t cols);

  // The two interpolated source rows a chunk last used.
  struct Cache {
    uint16_t* rows[2];
    int32_t cached[2];
  };
  Cache NewCache() const;

  // Output row j (cols BGRA pixels, alpha 255) into `out`.
  void Row(int32_t j, Cache& cache, uint8_t* out) const;

 private:
  const Image& src_;
  float sy_, sh_;
  int32_t dh_, cols_;
  int32_t* offset_ = nullptr;  // null for a one-pixel-wide source
  uint16_t* weights_ = nullptr;
  bool unitColumns_ = true;
  int32_t firstColumn_ = 0;
};

}  // namespace omvia
