#include "imaging/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/parallel_for.h"
#include "imaging/scratch.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

// One source row interpolated along x: per output column and channel the
// 16-bit value (256 - wx) * P(x0) + wx * P(x1) (at most 65280).
//
// Each column reads the 8 bytes at `offset` (two neighbouring pixels) with
// weights w0, w1. At the last source column x1 = x0 and wx = 0, which equals
// reading the pixel pair one to the left with weights (0, 256).
struct Columns {
  int32_t* offset;
  uint16_t* weights;  // per column: w0 x4, w1 x4
};

void HorizontalRow(const uint8_t* row, const Columns& c, int32_t count, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < count; ++i) {
    const __m128i px = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c.offset[i])), zero);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.weights + i * 8));
    const __m128i prod = _mm_mullo_epi16(px, w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4),
                     _mm_add_epi16(prod, _mm_srli_si128(prod, 8)));
  }
}

// The two source pixels of column i and of column i + 1, one column in each
// 128-bit half, as 16-bit lanes times their weights.
__attribute__((target("avx2"))) inline __m256i PairProducts(const uint8_t* row, const Columns& c, int32_t i) {
  __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c.offset[i]));
  pairs = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(pairs), reinterpret_cast<const double*>(row + c.offset[i + 1])));
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.weights + i * 8));
  return _mm256_mullo_epi16(_mm256_cvtepu8_epi16(pairs), w);
}

// Four columns at a time: columns i, i + 2 and i + 1, i + 3 share a vector,
// so that one unpack and one permute put the four sums in order.
__attribute__((target("avx2"))) void HorizontalRowAvx2(const uint8_t* row, const Columns& c,
                                                        int32_t count, uint16_t* out) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256i a = PairProducts(row, c, i);      // columns i | i + 1
    const __m256i b = PairProducts(row, c, i + 2);  // columns i + 2 | i + 3
    // The sums of each pair sit in the low 64 bits of each half.
    const __m256i sa = _mm256_add_epi16(a, _mm256_srli_si256(a, 8));
    const __m256i sb = _mm256_add_epi16(b, _mm256_srli_si256(b, 8));
    const __m256i sums = _mm256_unpacklo_epi64(sa, sb);  // i, i + 2 | i + 1, i + 3
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4),
                        _mm256_permute4x64_epi64(sums, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  if (i < count) HorizontalRow(row, Columns{c.offset + i, c.weights + i * 8}, count - i, out + i * 4);
}

// ((256 - wy) * top + wy * bottom) >> 16 per channel, alpha 255. The 32-bit
// sums are split into high and low 16-bit products to stay in 16-bit lanes.
void VerticalRow(const uint16_t* top, const uint16_t* bottom, int32_t wy, int32_t count,
                 uint8_t* out) {
  const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(256 - wy));
  const __m128i w1 = _mm_set1_epi16(static_cast<int16_t>(wy));
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i one = _mm_set1_epi16(1);
  const int32_t n = count * 4;
  int32_t k = 0;
  auto mix = [&](const uint16_t* t, const uint16_t* b) {
    const __m128i vt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i loT = _mm_mullo_epi16(vt, w0), loB = _mm_mullo_epi16(vb, w1);
    const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(vt, w0), _mm_mulhi_epu16(vb, w1));
    const __m128i wrapped = _mm_add_epi16(loT, loB);
    const __m128i carry =
        _mm_andnot_si128(_mm_cmpeq_epi16(wrapped, _mm_adds_epu16(loT, loB)), one);
    return _mm_add_epi16(hi, carry);
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i a = mix(top + k, bottom + k);
    const __m128i b = mix(top + k + 8, bottom + k + 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(_mm_packus_epi16(a, b), alpha));
  }
  for (; k < n; ++k) {
    out[k] = (k & 3) == 3 ? 255
                          : static_cast<uint8_t>(((256 - wy) * top[k] + wy * bottom[k]) >> 16);
  }
}

__attribute__((target("avx2"))) inline __m256i Mix256(const uint16_t* t, const uint16_t* b, __m256i w0,
                                                       __m256i w1) {
  const __m256i vt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i loT = _mm256_mullo_epi16(vt, w0), loB = _mm256_mullo_epi16(vb, w1);
  const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(vt, w0), _mm256_mulhi_epu16(vb, w1));
  const __m256i wrapped = _mm256_add_epi16(loT, loB);
  const __m256i carry =
      _mm256_andnot_si256(_mm256_cmpeq_epi16(wrapped, _mm256_adds_epu16(loT, loB)), _mm256_set1_epi16(1));
  return _mm256_add_epi16(hi, carry);
}

__attribute__((target("avx2"))) void VerticalRowAvx2(const uint16_t* top, const uint16_t* bottom,
                                                      int32_t wy, int32_t count, uint8_t* out) {
  const __m256i w0 = _mm256_set1_epi16(static_cast<int16_t>(256 - wy));
  const __m256i w1 = _mm256_set1_epi16(static_cast<int16_t>(wy));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const int32_t n = count * 4;
  int32_t k = 0;
  for (; k + 32 <= n; k += 32) {
    // packus works per 128-bit half; the permute puts the bytes back in order.
    const __m256i packed = _mm256_packus_epi16(Mix256(top + k, bottom + k, w0, w1),
                                               Mix256(top + k + 16, bottom + k + 16, w0, w1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_or_si256(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)), alpha));
  }
  if (k < n) VerticalRow(top + k, bottom + k, wy, count - k / 4, out + k);
}

__attribute__((target("avx2"))) int32_t CopyOpaqueAvx2(const uint8_t* src, int32_t count, uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_or_si256(v, alpha));
  }
  return i;
}

void CopyOpaque(const uint8_t* src, int32_t count, uint8_t* out) {
  static const bool avx2 = UseAvx2();
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = avx2 ? CopyOpaqueAvx2(src, count, out) : 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_or_si128(v, alpha));
  }
  for (; i < count; ++i) {
    std::memcpy(out + i * 4, src + i * 4, 3);
    out[i * 4 + 3] = 255;
  }
}

inline bool Finite(float v) { return std::isfinite(v); }

}  // namespace

StretchedRows::StretchedRows(const Image& src, float sx, float sy, float sw, float sh, int32_t dw, int32_t dh,
                             int32_t i0, int32_t cols)
    : src_(src), sy_(sy), sh_(sh), dh_(dh), cols_(cols) {
  const int32_t W = src.width;
  if (W == 1) return;  // a one-pixel-wide source has no right neighbour to pair with: plain path
  offset_ = ThreadScratch<int32_t, 0>(cols);
  weights_ = ThreadScratch<uint16_t, 0>(static_cast<size_t>(cols) * 8);
  const float scaleX = sw / dw;
  // Columns that land exactly on consecutive source pixels (a 1:1 copy along x).
  for (int32_t i = 0; i < cols; ++i) {
    const float x = std::clamp(scaleX * ((i0 + i) + 0.5f) + sx - 0.5f, 0.0f, float(W - 1));
    int32_t x0 = static_cast<int32_t>(x);
    int32_t wx = static_cast<int32_t>((x - x0) * 256);
    if (i == 0) firstColumn_ = x0;
    unitColumns_ = unitColumns_ && wx == 0 && x0 == firstColumn_ + i;
    int32_t w0 = 256 - wx;
    if (x0 == W - 1) {  // wx is 0 here
      x0 = W - 2;
      w0 = 0;
      wx = 256;
    }
    offset_[i] = x0 * 4;
    for (int32_t k = 0; k < 4; ++k) {
      weights_[i * 8 + k] = static_cast<uint16_t>(w0);
      weights_[i * 8 + 4 + k] = static_cast<uint16_t>(wx);
    }
  }
}

StretchedRows::Cache StretchedRows::NewCache() const {
  return Cache{{ThreadScratch<uint16_t, 1>(static_cast<size_t>(cols_) * 4),
                ThreadScratch<uint16_t, 2>(static_cast<size_t>(cols_) * 4)},
               {-1, -1}};
}

void StretchedRows::Row(int32_t j, Cache& cache, uint8_t* out) const {
  const int32_t H = src_.height;
  const float y = std::clamp((j + 0.5f) * sh_ / dh_ + sy_ - 0.5f, 0.0f, float(H - 1));
  const int32_t y0 = static_cast<int32_t>(y), y1 = std::min(H - 1, y0 + 1);
  const int32_t wy = static_cast<int32_t>((y - y0) * 256);
  if (!offset_) {
    for (int32_t c = 0; c < 4; ++c) {
      const int32_t v = (((256 - wy) * 256 * src_.Row(y0)[c] + wy * 256 * src_.Row(y1)[c]) >> 16);
      for (int32_t i = 0; i < cols_; ++i) out[i * 4 + c] = c == 3 ? 255 : static_cast<uint8_t>(v);
    }
    return;
  }
  if (unitColumns_ && wy == 0) {
    // Weights 256 and 0 on both axes: the source pixels themselves.
    CopyOpaque(src_.Row(y0) + static_cast<size_t>(firstColumn_) * 4, cols_, out);
    return;
  }
  static const bool avx2 = UseAvx2();
  const auto horizontal = avx2 ? HorizontalRowAvx2 : HorizontalRow;
  const auto vertical = avx2 ? VerticalRowAvx2 : VerticalRow;
  const Columns c{offset_, weights_};
  auto slotOf = [&](int32_t row) { return cache.cached[0] == row ? 0 : cache.cached[1] == row ? 1 : -1; };
  int s0 = slotOf(y0), s1 = slotOf(y1);
  if (s0 < 0) {
    s0 = s1 == 0 ? 1 : 0;
    horizontal(src_.Row(y0), c, cols_, cache.rows[s0]);
    cache.cached[s0] = y0;
  }
  if (s1 < 0) {
    s1 = 1 - s0;
    horizontal(src_.Row(y1), c, cols_, cache.rows[s1]);
    cache.cached[s1] = y1;
  }
  vertical(cache.rows[s0], cache.rows[s1], wy, cols_, out);
}

void Resample(const Image& src, float sx, float sy, float sw, float sh, Image& dst, int32_t dx,
              int32_t dy, int32_t dw, int32_t dh) {
  if (dw <= 0 || dh <= 0 || src.Empty() || dst.Empty()) return;
  if (!Finite(sx) || !Finite(sy) || !Finite(sw) || !Finite(sh)) return;
  // Only the part of the rectangle inside the destination is written.
  const int32_t i0 = std::max(0, -dx), i1 = static_cast<int32_t>(std::min<int64_t>(dw, int64_t{dst.width} - dx));
  const int32_t j0 = std::max(0, -dy), j1 = static_cast<int32_t>(std::min<int64_t>(dh, int64_t{dst.height} - dy));
  if (i0 >= i1 || j0 >= j1) return;
  const StretchedRows rows(src, sx, sy, sw, sh, dw, dh, i0, i1 - i0);
  ParallelFor(j1 - j0, static_cast<size_t>(i1 - i0) * 4, [&](int begin, int end) {
    StretchedRows::Cache cache = rows.NewCache();
    for (int32_t j = j0 + begin; j < j0 + end; ++j) {
      rows.Row(j, cache, dst.Row(dy + j) + static_cast<size_t>(dx + i0) * 4);
    }
  });
}

}  // namespace omvia
