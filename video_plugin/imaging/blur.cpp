#include "imaging/blur.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/parallel_for.h"
#include "imaging/resample.h"
#include "imaging/scratch.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

// Radii beyond this are held here: the window then spans any picture several
// times over, and the sums stay within the exact reciprocal division below.
constexpr int32_t kMaxRadius = 2000;

// floor(n / d) as (n * m) >> 32 with m = ceil(2^32 / d); exact while
// n * (m * d - 2^32) < 2^32, which holds for n <= 255 * d and d <= 4001.
struct Divider {
  uint64_t m;
  explicit Divider(uint32_t d) : m(((uint64_t{1} << 32) + d - 1) / d) {}
};

inline __m128i Widen(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(*reinterpret_cast<const int32_t*>(p)), zero), zero);
}

// Quotients of the window sums, alpha 255.
OMVIA_SIMD_CLONES
void DivideRow(const uint32_t* sums, int32_t count, uint64_t m, uint8_t* out) {
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t q = static_cast<uint32_t>((sums[k] * m) >> 32);
    out[k] = (k & 3) == 3 ? 255 : static_cast<uint8_t>(q);
  }
}

void HorizontalRow(const uint8_t* row, int32_t w, int32_t r, uint32_t* sums) {
  auto at = [&](int32_t x) { return row + static_cast<size_t>(std::clamp(x, 0, w - 1)) * 4; };
  __m128i sum = _mm_setzero_si128();
  for (int32_t k = -r; k <= r; ++k) sum = _mm_add_epi32(sum, Widen(at(k)));
  for (int32_t x = 0; x < w; ++x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x * 4), sum);
    sum = _mm_sub_epi32(_mm_add_epi32(sum, Widen(at(x + r + 1))), Widen(at(x - r)));
  }
}

// Adds `add` and subtracts `sub` (bytes) into the running column sums.
OMVIA_SIMD_CLONES
void SlideColumns(uint32_t* sums, const uint8_t* add, const uint8_t* sub, int32_t count) {
  for (int32_t k = 0; k < count; ++k) sums[k] += static_cast<uint32_t>(add[k]) - sub[k];
}

OMVIA_SIMD_CLONES
void AccumulateColumns(uint32_t* sums, const uint8_t* row, int32_t count) {
  for (int32_t k = 0; k < count; ++k) sums[k] += row[k];
}

// Mean of each factor x factor block (clipped at the right and bottom).
template <class Sum>
void BlockMeanRows(const Image& src, int32_t f, Image& dst, int begin, int end) {
  const int32_t w = src.width, h = src.height;
  for (int Y = begin; Y < end; ++Y) {
    const int32_t y0 = Y * f, y1 = std::min((Y + 1) * f, h);
    uint8_t* out = dst.Row(Y);
    for (int32_t X = 0; X < dst.width; ++X) {
      const int32_t x0 = X * f, x1 = std::min((X + 1) * f, w);
      Sum b = 0, g = 0, r = 0;
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* p = src.Row(y) + static_cast<size_t>(x0) * 4;
        for (int32_t x = x0; x < x1; ++x, p += 4) {
          b += p[0];
          g += p[1];
          r += p[2];
        }
      }
      const Sum count = std::max<Sum>(1, static_cast<Sum>(x1 - x0) * static_cast<Sum>(y1 - y0));
      out[X * 4] = static_cast<uint8_t>(b / count);
      out[X * 4 + 1] = static_cast<uint8_t>(g / count);
      out[X * 4 + 2] = static_cast<uint8_t>(r / count);
      out[X * 4 + 3] = 255;
    }
  }
}

}  // namespace

void BoxBlurH(const Image& src, int32_t radius, Image& dst) {
  if (src.Empty()) return;
  dst.Resize(src.width, src.height);
  const int32_t r = std::clamp(radius, 0, kMaxRadius);
  const uint64_t m = Divider(2 * r + 1).m;
  const int32_t w = src.width;
  ParallelFor(src.height, [&](int begin, int end) {
    uint32_t* sums = ThreadScratch<uint32_t, 0>(static_cast<size_t>(w) * 4);
    for (int y = begin; y < end; ++y) {
      HorizontalRow(src.Row(y), w, r, sums);
      DivideRow(sums, w * 4, m, dst.Row(y));
    }
  });
}

void BoxBlurV(const Image& src, int32_t radius, Image& dst) {
  if (src.Empty()) return;
  dst.Resize(src.width, src.height);
  const int32_t r = std::clamp(radius, 0, kMaxRadius);
  const uint64_t m = Divider(2 * r + 1).m;
  const int32_t h = src.height;
  // Each chunk owns a band of columns and walks down all rows.
  ParallelFor(src.width, [&](int begin, int end) {
    const int32_t count = (end - begin) * 4;
    const size_t offset = static_cast<size_t>(begin) * 4;
    uint32_t* sums = ThreadScratch<uint32_t, 1>(count);
    std::fill(sums, sums + count, 0u);
    auto row = [&](int32_t y) { return src.Row(std::clamp(y, 0, h - 1)) + offset; };
    for (int32_t k = -r; k <= r; ++k) AccumulateColumns(sums, row(k), count);
    for (int32_t y = 0; y < h; ++y) {
      DivideRow(sums, count, m, dst.Row(y) + offset);
      SlideColumns(sums, row(y + r + 1), row(y - r), count);
    }
  });
}

void FastBlur(const Image& src, int32_t factor, int32_t radius, Image& tmpA, Image& tmpB,
              Image& dst) {
  if (src.Empty()) return;
  const int32_t w = src.width, h = src.height;
  // A factor beyond the larger side averages the whole picture either way.
  const int32_t f = std::clamp(factor, 1, std::max(w, h));
  tmpA.Resize(std::max(1, w / f), std::max(1, h / f));
  ParallelFor(tmpA.height, [&](int begin, int end) {
    if (int64_t{f} * f * 255 < (int64_t{1} << 32)) {
      BlockMeanRows<uint32_t>(src, f, tmpA, begin, end);
    } else {
      BlockMeanRows<uint64_t>(src, f, tmpA, begin, end);
    }
  });
  const int32_t r = std::max(1, radius);
  for (int pass = 0; pass < 2; ++pass) {
    BoxBlurH(tmpA, r, tmpB);
    BoxBlurV(tmpB, r, tmpA);
  }
  dst.Resize(w, h);
  Resample(tmpA, 0, 0, static_cast<float>(tmpA.width), static_cast<float>(tmpA.height), dst, 0, 0,
           w, h);
}

}  // namespace omvia
