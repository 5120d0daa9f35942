#include "imaging/orient.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

inline uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline __m128i Reverse4(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Destination row y takes source row `srcRow`, forward or reversed.
void CopyRow(const uint8_t* srcRow, int32_t w, bool reversed, uint8_t* dstRow) {
  if (!reversed) {
    std::memcpy(dstRow, srcRow, static_cast<size_t>(w) * 4);
    return;
  }
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + (w - x - 4) * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dstRow + x * 4), Reverse4(v));
  }
  for (; x < w; ++x) std::memcpy(dstRow + x * 4, srcRow + (w - 1 - x) * 4, 4);
}

// A quarter turn is a transpose with optional reversals: destination (x, y)
// reads source column colBase + colStep * y of source row rowBase + rowStep * x.
struct Transpose {
  const uint8_t* src;
  int32_t stride;
  int32_t colBase, colStep, rowBase, rowStep;

  const uint8_t* At(int32_t x, int32_t y) const {
    return src + static_cast<ptrdiff_t>(rowBase + rowStep * x) * stride +
           static_cast<ptrdiff_t>(colBase + colStep * y) * 4;
  }

  // Four source pixels for destination rows y..y+3 at column x, lane i = row y+i.
  __m128i Load4(int32_t x, int32_t y) const {
    if (colStep > 0) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At(x, y)));
    return Reverse4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At(x, y + 3))));
  }

  // Eight source pixels for destination rows y..y+7 at column x.
  __attribute__((target("avx2"))) __m256i Load8(int32_t x, int32_t y) const {
    if (colStep > 0) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At(x, y)));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At(x, y + 7)));
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }

  // Rows y0..y1 (y1 - y0 a multiple of 8) in 8 x 8 blocks, in bands of 64
  // columns so that the source lines a band reads stay in the first-level
  // cache while all the band's rows use them.
  __attribute__((target("avx2"))) void Rows8(Image& dst, int32_t y0, int32_t y1) const {
    constexpr int32_t kBand = 64;
    for (int32_t x0 = 0; x0 < dst.width; x0 += kBand) Rows8Band(dst, y0, y1, x0, std::min(dst.width, x0 + kBand));
  }

  __attribute__((target("avx2"))) void Rows8Band(Image& dst, int32_t y0, int32_t y1, int32_t x0,
                                                 int32_t x1) const {
    for (int32_t y = y0; y < y1; y += 8) {
      uint8_t* d[8];
      for (int i = 0; i < 8; ++i) d[i] = dst.Row(y + i);
      int32_t x = x0;
      for (; x + 8 <= x1; x += 8) {
        __m256i v[8];
        for (int j = 0; j < 8; ++j) v[j] = Load8(x + j, y);
        __m256i t[8], u[8];
        for (int j = 0; j < 8; j += 2) {
          t[j] = _mm256_unpacklo_epi32(v[j], v[j + 1]);
          t[j + 1] = _mm256_unpackhi_epi32(v[j], v[j + 1]);
        }
        for (int j = 0; j < 8; j += 4) {
          u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);
          u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);
          u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);
          u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);
        }
        for (int i = 0; i < 4; ++i) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[i] + x * 4), _mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[i + 4] + x * 4), _mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
        }
      }
      for (; x < x1; ++x) {
        for (int i = 0; i < 8; ++i) std::memcpy(d[i] + x * 4, At(x, y + i), 4);
      }
    }
  }

  void Rows(Image& dst, int32_t y0, int32_t y1) const {
    const int32_t dw = dst.width;
    int32_t y = y0;
    for (; y + 4 <= y1; y += 4) {
      uint8_t* d0 = dst.Row(y);
      uint8_t* d1 = dst.Row(y + 1);
      uint8_t* d2 = dst.Row(y + 2);
      uint8_t* d3 = dst.Row(y + 3);
      int32_t x = 0;
      for (; x + 4 <= dw; x += 4) {
        const __m128i v0 = Load4(x, y), v1 = Load4(x + 1, y), v2 = Load4(x + 2, y),
                      v3 = Load4(x + 3, y);
        const __m128i t0 = _mm_unpacklo_epi32(v0, v1), t1 = _mm_unpacklo_epi32(v2, v3);
        const __m128i t2 = _mm_unpackhi_epi32(v0, v1), t3 = _mm_unpackhi_epi32(v2, v3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x * 4), _mm_unpacklo_epi64(t0, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + x * 4), _mm_unpackhi_epi64(t0, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d2 + x * 4), _mm_unpacklo_epi64(t2, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d3 + x * 4), _mm_unpackhi_epi64(t2, t3));
      }
      for (; x < dw; ++x) {
        for (int32_t i = 0; i < 4; ++i) std::memcpy(dst.Row(y + i) + x * 4, At(x, y + i), 4);
      }
    }
    for (; y < y1; ++y) {
      uint8_t* d = dst.Row(y);
      for (int32_t x = 0; x < dw; ++x) std::memcpy(d + x * 4, At(x, y), 4);
    }
  }
};

}  // namespace

void Orient(const uint8_t* src, int32_t w, int32_t h, int32_t stride, int32_t rotation,
            bool mirror, bool flip, Image& dst) {
  if (src == nullptr || w <= 0 || h <= 0 || static_cast<int64_t>(stride) < int64_t{w} * 4) return;
  int32_t r = ((rotation % 360) + 360) % 360;
  if (r % 90 != 0) r = 0;
  const bool quarter = r == 90 || r == 270;
  const int32_t dw = quarter ? h : w;
  const int32_t dh = quarter ? w : h;
  dst.Resize(dw, dh);

  if (!quarter) {
    // Destination row y reads source row y' (or its mirror image) of the 0/180 turn.
    const bool reversed = (r == 180) != mirror;
    ParallelFor(dh, dst.Stride(), [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const int32_t yf = flip ? dh - 1 - y : y;
        const int32_t sy = r == 180 ? h - 1 - yf : yf;
        CopyRow(src + static_cast<ptrdiff_t>(sy) * stride, w, reversed, dst.Row(y));
      }
    });
    return;
  }

  // 90: source (y', h - 1 - x'); 270: (w - 1 - y', x'); with x' and y' the
  // mirrored and flipped destination coordinates.
  Transpose t{src, stride, 0, 1, 0, 1};
  if (r == 90) {
    t.colBase = flip ? dh - 1 : 0;
    t.colStep = flip ? -1 : 1;
    t.rowBase = mirror ? h - dw : h - 1;
    t.rowStep = mirror ? 1 : -1;
  } else {
    t.colBase = flip ? w - dh : w - 1;
    t.colStep = flip ? 1 : -1;
    t.rowBase = mirror ? dw - 1 : 0;
    t.rowStep = mirror ? -1 : 1;
  }
  if (UseAvx2()) {
    // Whole groups of 8 rows in 8 x 8 blocks, the last few rows 4 at a time.
    const int32_t groups = dh / 8;
    ParallelFor(groups, dst.Stride() * 8, [&](int begin, int end) { t.Rows8(dst, begin * 8, end * 8); });
    t.Rows(dst, groups * 8, dh);
    return;
  }
  const int32_t groups = (dh + 3) / 4;
  ParallelFor(groups, dst.Stride() * 4, [&](int begin, int end) {
    t.Rows(dst, begin * 4, end * 4 < dh ? end * 4 : dh);
  });
}

}  // namespace omvia
