#include "imaging/blur.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/box_blur16.h"
#include "imaging/parallel_for.h"
#include "imaging/resample.h"
#include "imaging/scratch.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

// Radii beyond this are held here: the window then spans any picture several
// times over, and the sums stay within the exact reciprocal division below.
constexpr int32_t kMaxRadius = 2000;

// floor(n / d) for 0 <= n <= 255 d, d <= 4001, as the truncation of
// (n + 0.5) x fl(1 / d) in single precision: n + 0.5 is exact, the quotient
// lies at least 0.5 / d (>= 1.2e-4) away from any integer, and the two
// roundings move it by at most 256 x 2^-23 (3.1e-5), so truncation is exact.
struct Divider {
  float inverse;
  explicit Divider(int32_t d) : inverse(1.0f / static_cast<float>(d)) {}
};

inline __m128i Widen(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(*reinterpret_cast<const int32_t*>(p)), zero), zero);
}

// Quotients of the window sums (4 per pixel), alpha 255.
void DivideRow(const int32_t* sums, int32_t pixels, float inverse, uint8_t* out) {
  const __m128 inv = _mm_set1_ps(inverse), half = _mm_set1_ps(0.5f);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  auto quotient = [&](const int32_t* p) {
    const __m128 n = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(n, half), inv));
  };
  int32_t x = 0;
  for (; x + 4 <= pixels; x += 4) {
    const int32_t* p = sums + x * 4;
    const __m128i lo = _mm_packs_epi32(quotient(p), quotient(p + 4));
    const __m128i hi = _mm_packs_epi32(quotient(p + 8), quotient(p + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  for (; x < pixels; ++x) {
    const __m128i q = quotient(sums + x * 4);
    const __m128i packed = _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(q, q), q), alpha);
    const int32_t v = _mm_cvtsi128_si32(packed);
    std::memcpy(out + x * 4, &v, 4);
  }
}

void HorizontalRow(const uint8_t* row, int32_t w, int32_t r, int32_t* sums) {
  auto at = [&](int32_t x) { return row + static_cast<size_t>(std::clamp(x, 0, w - 1)) * 4; };
  __m128i sum = _mm_setzero_si128();
  for (int32_t k = -r; k <= r; ++k) sum = _mm_add_epi32(sum, Widen(at(k)));
  // Where both window ends are inside the row the indices need no clamping.
  const int32_t inner0 = std::min(r, w), inner1 = std::max(inner0, w - r - 1);
  auto slide = [&](int32_t x, const uint8_t* add, const uint8_t* sub) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x * 4), sum);
    sum = _mm_sub_epi32(_mm_add_epi32(sum, Widen(add)), Widen(sub));
  };
  int32_t x = 0;
  for (; x < inner0; ++x) slide(x, at(x + r + 1), at(x - r));
  const uint8_t* add = row + static_cast<size_t>(x + r + 1) * 4;
  const uint8_t* sub = row + static_cast<size_t>(x - r) * 4;
  for (; x < inner1; ++x, add += 4, sub += 4) slide(x, add, sub);
  for (; x < w; ++x) slide(x, at(x + r + 1), at(x - r));
}

// Adds `add` and subtracts `sub` (bytes) into the running column sums.
OMVIA_SIMD_CLONES
void SlideColumns(int32_t* sums, const uint8_t* add, const uint8_t* sub, int32_t count) {
  for (int32_t k = 0; k < count; ++k) sums[k] += static_cast<int32_t>(add[k]) - sub[k];
}

OMVIA_SIMD_CLONES
void AccumulateColumns(int32_t* sums, const uint8_t* row, int32_t count) {
  for (int32_t k = 0; k < count; ++k) sums[k] += row[k];
}

// Mean of each block of f x f source pixels (clipped to the picture when it
// is smaller than one block, so every block has the same pixel count): the
// block's rows are summed per column first, then f columns per block.
void BlockMeanRows(const Image& src, int32_t f, Image& dst, int begin, int end) {
  const int32_t w = src.width, h = src.height;
  const int32_t bw = std::min(f, w), bh = std::min(f, h);
  const int64_t count = int64_t{bw} * bh;
  const bool exact = count <= 4001;  // the reciprocal division is exact up to here
  const float inverse = 1.0f / static_cast<float>(count);
  const int32_t used = dst.width * bw;  // source columns that feed a block
  uint64_t* columns = exact ? nullptr : ThreadScratch<uint64_t, 34>(static_cast<size_t>(used) * 4);
  int32_t* narrow = exact ? ThreadScratch<int32_t, 35>(static_cast<size_t>(used) * 4) : nullptr;
  for (int Y = begin; Y < end; ++Y) {
    const int32_t y0 = Y * f;
    uint8_t* out = dst.Row(Y);
    if (exact) {
      std::fill(narrow, narrow + used * 4, 0);
      for (int32_t y = y0; y < y0 + bh; ++y) AccumulateColumns(narrow, src.Row(y), used * 4);
      for (int32_t X = 0; X < dst.width; ++X) {
        int32_t b = 0, g = 0, r = 0;
        for (const int32_t* p = narrow + X * bw * 4, *e = p + bw * 4; p < e; p += 4) {
          b += p[0];
          g += p[1];
          r += p[2];
        }
        out[X * 4] = static_cast<uint8_t>((static_cast<float>(b) + 0.5f) * inverse);
        out[X * 4 + 1] = static_cast<uint8_t>((static_cast<float>(g) + 0.5f) * inverse);
        out[X * 4 + 2] = static_cast<uint8_t>((static_cast<float>(r) + 0.5f) * inverse);
        out[X * 4 + 3] = 255;
      }
      continue;
    }
    std::fill(columns, columns + used * 4, uint64_t{0});
    for (int32_t y = y0; y < y0 + bh; ++y) {
      const uint8_t* row = src.Row(y);
      for (int32_t k = 0; k < used * 4; ++k) columns[k] += row[k];
    }
    for (int32_t X = 0; X < dst.width; ++X) {
      uint64_t sum[3] = {0, 0, 0};
      for (int32_t x = X * bw; x < (X + 1) * bw; ++x) {
        for (int c = 0; c < 3; ++c) sum[c] += columns[x * 4 + c];
      }
      for (int c = 0; c < 3; ++c) out[X * 4 + c] = static_cast<uint8_t>(sum[c] / static_cast<uint64_t>(count));
      out[X * 4 + 3] = 255;
    }
  }
}

}  // namespace

void BoxBlurH(const Image& src, int32_t radius, Image& dst) {
  if (src.Empty()) return;
  dst.Resize(src.width, src.height);
  const int32_t r = std::clamp(radius, 0, kMaxRadius);
  const float inverse = Divider(2 * r + 1).inverse;
  const int32_t w = src.width;
  Divider16 narrow;
  if (Divider16For(2 * r + 1, narrow)) {
    ParallelFor(src.height, src.Stride(), [&](int begin, int end) {
      uint16_t* scratch = ThreadScratch<uint16_t, 32>(BoxRowH16Scratch(w, r));
      for (int y = begin; y < end; ++y) BoxRowH16(src.Row(y), w, r, narrow, scratch, dst.Row(y));
    });
    return;
  }
  ParallelFor(src.height, src.Stride(), [&](int begin, int end) {
    int32_t* sums = ThreadScratch<int32_t, 30>(static_cast<size_t>(w) * 4);
    for (int y = begin; y < end; ++y) {
      HorizontalRow(src.Row(y), w, r, sums);
      DivideRow(sums, w, inverse, dst.Row(y));
    }
  });
}

void BoxBlurV(const Image& src, int32_t radius, Image& dst) {
  if (src.Empty()) return;
  dst.Resize(src.width, src.height);
  const int32_t r = std::clamp(radius, 0, kMaxRadius);
  const float inverse = Divider(2 * r + 1).inverse;
  const int32_t w = src.width, h = src.height;
  // Each chunk takes a run of whole rows: it starts its column sums with the
  // window of its first row and slides them down, so every thread streams
  // through full rows (the columns stay independent, as the pass defines).
  Divider16 narrow;
  if (Divider16For(2 * r + 1, narrow)) {
    ParallelFor(h, src.Stride(), [&](int begin, int end) {
      BoxRowsV16(src, r, narrow, begin, end, ThreadScratch<uint16_t, 33>(size_t(w) * 4), dst);
    });
    return;
  }
  ParallelFor(h, src.Stride(), [&](int begin, int end) {
    const int32_t count = w * 4;
    int32_t* sums = ThreadScratch<int32_t, 31>(count);
    std::fill(sums, sums + count, 0);
    auto row = [&](int32_t y) { return src.Row(std::clamp(y, 0, h - 1)); };
    for (int32_t k = begin - r; k <= begin + r; ++k) AccumulateColumns(sums, row(k), count);
    for (int32_t y = begin; y < end; ++y) {
      DivideRow(sums, w, inverse, dst.Row(y));
      SlideColumns(sums, row(y + r + 1), row(y - r), count);
    }
  });
}

const Image& FastBlurSmall(const Image& src, int32_t factor, int32_t radius, Image& tmpA, Image& tmpB) {
  const int32_t w = src.width, h = src.height;
  // A factor beyond the larger side averages the whole picture either way.
  const int32_t f = std::clamp(factor, 1, std::max(w, h));
  tmpA.Resize(std::max(1, w / f), std::max(1, h / f));
  ParallelFor(tmpA.height, src.Stride() * f, [&](int begin, int end) { BlockMeanRows(src, f, tmpA, begin, end); });
  const int32_t r = std::max(1, radius);
  for (int pass = 0; pass < 2; ++pass) {
    BoxBlurH(tmpA, r, tmpB);
    BoxBlurV(tmpB, r, tmpA);
  }
  return tmpA;
}

void FastBlur(const Image& src, int32_t factor, int32_t radius, Image& tmpA, Image& tmpB,
              Image& dst) {
  if (src.Empty()) return;
  FastBlurSmall(src, factor, radius, tmpA, tmpB);
  dst.Resize(src.width, src.height);
  Resample(tmpA, 0, 0, static_cast<float>(tmpA.width), static_cast<float>(tmpA.height), dst, 0, 0,
           src.width, src.height);
}

}  // namespace omvia
