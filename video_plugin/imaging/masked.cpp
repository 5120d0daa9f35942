#include "imaging/masked.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/blend_kernel.h"
#include "imaging/resample.h"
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

OMVIA_SIMD_CLONES
void BlendMaskRow(const uint8_t* __restrict m, const int32_t* __restrict x0, const int32_t* __restrict x1,
                  const int32_t* __restrict fx, int32_t width, uint16_t* __restrict out) {
  for (int32_t i = 0; i < width; ++i) {
    out[i] = static_cast<uint16_t>((256 - fx[i]) * m[x0[i]] + fx[i] * m[x1[i]]);
  }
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

MaskRowReader::MaskRowReader(const Gray& mask, const MaskColumns& columns, int32_t height)
    : mask_(mask), columns_(columns), height_(height) {
  const size_t width = columns.x0.size();
  rows_[0] = ThreadScratch<uint16_t, 14>(width + 8);
  rows_[1] = ThreadScratch<uint16_t, 15>(width + 8);
}

// (256 - fx) x M(x0) + fx x M(x1) along one mask row (at most 65280).
const uint16_t* MaskRowReader::Horizontal(int32_t maskRow, int avoid, int& slot) {
  for (int k = 0; k < 2; ++k) {
    if (cached_[k] == maskRow) {
      slot = k;
      return rows_[k];
    }
  }
  slot = avoid == 0 ? 1 : 0;
  BlendMaskRow(mask_.Row(maskRow), columns_.x0.data(), columns_.x1.data(), columns_.fx.data(),
               static_cast<int32_t>(columns_.x0.size()), rows_[slot]);
  cached_[slot] = maskRow;
  return rows_[slot];
}

// The value is (fy x H(y1) + (256 - fy) x H(y0)) >> 16, exactly the grouping
// of the formula; the 32-bit sums are split into high and low 16-bit products.
void MaskRowReader::Read(int32_t y, uint8_t* row) {
  const Tap t = TapFor(y, mask_.height, height_);
  int s0 = -1, s1 = -1;
  const uint16_t* h0 = Horizontal(t.p0, -1, s0);
  const uint16_t* h1 = Horizontal(t.p1, s0, s1);
  const int32_t width = static_cast<int32_t>(columns_.x0.size());
  const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(256 - t.f));
  const __m128i w1 = _mm_set1_epi16(static_cast<int16_t>(t.f));
  const __m128i one = _mm_set1_epi16(1);
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + i));
    const __m128i loA = _mm_mullo_epi16(a, w0), loB = _mm_mullo_epi16(b, w1);
    const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(a, w0), _mm_mulhi_epu16(b, w1));
    const __m128i wrapped = _mm_add_epi16(loA, loB);
    const __m128i carry = _mm_andnot_si128(_mm_cmpeq_epi16(wrapped, _mm_adds_epu16(loA, loB)), one);
    const __m128i v = _mm_add_epi16(hi, carry);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(v, v));
  }
  for (; i < width; ++i) {
    row[i] = static_cast<uint8_t>((uint32_t(t.f) * h1[i] + uint32_t(256 - t.f) * h0[i]) >> 16);
  }
}

namespace {

// Blend weights from mask values: (a x m) >> 8 with a <= 256, which is 255 - m
// for compositing (a = -1 marks that case).
void Weigh(const uint8_t* values, int32_t a, int32_t count, uint8_t* weights) {
  const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi8(-1);
  const __m128i av = _mm_set1_epi16(static_cast<int16_t>(a));
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
    __m128i w;
    if (a < 0) {
      w = _mm_xor_si128(m, all);
    } else {
      const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(m, zero), av), 8);
      const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(m, zero), av), 8);
      w = _mm_packus_epi16(lo, hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + x), w);
  }
  for (; x < count; ++x) weights[x] = static_cast<uint8_t>(a < 0 ? 255 - values[x] : (a * values[x]) >> 8);
}

// Blends source rows into `dst` row by row with the weights of the mask values.
// `chunkRows()` is called once per chunk on the thread that runs it and gives
// a function returning source row y.
template <class ChunkRows>
void MaskedRowsFrom(const Gray& mask, int32_t a, Image& dst, const ChunkRows& chunkRows) {
  const int32_t width = dst.width, height = dst.height;
  // Kept per thread so a steady picture size allocates nothing; the row
  // workers use the calling thread's table through this reference.
  thread_local MaskColumns table;
  MaskColumns& columns = table;
  BuildMaskColumns(width, mask.width, columns);
  const bool direct = mask.height == height && OneToOne(columns, width);
  ParallelFor(height, static_cast<size_t>(width) * 4, [&](int begin, int end) {
    uint8_t* values = ThreadScratch<uint8_t, 10>(width);
    uint8_t* weights = ThreadScratch<uint8_t, 11>(width);
    MaskRowReader reader(mask, columns, height);
    auto sourceRow = chunkRows();
    for (int y = begin; y < end; ++y) {
      if (!direct) reader.Read(y, values);
      Weigh(direct ? mask.Row(y) : values, a, width, weights);
      BlendPixels(dst.Row(y), sourceRow(y), weights, width, false);
    }
  });
}

void MaskedRows(const Image& src, const Gray& mask, int32_t a, Image& dst) {
  MaskedRowsFrom(mask, a, dst, [&] { return [&](int y) { return src.Row(y); }; });
}

}  // namespace

void BlendMasked(const Image& src, const Gray& mask, float amount, Image& dst) {
  if (mask.Empty() || !(amount > 0) || src.width != dst.width || src.height != dst.height ||
      dst.Empty()) {
    return;
  }
  const int32_t a = static_cast<int32_t>(std::min(amount, 1.0f) * 256);
  MaskedRows(src, mask, a, dst);
}

void Composite(const Image& bg, const Gray& mask, Image& dst) {
  if (mask.Empty() || bg.width != dst.width || bg.height != dst.height || dst.Empty()) return;
  MaskedRows(bg, mask, -1, dst);
}

void CompositeStretched(const Image& smallBg, const Gray& mask, Image& dst) {
  if (mask.Empty() || smallBg.Empty() || dst.Empty()) return;
  const StretchedRows rows(smallBg, 0, 0, static_cast<float>(smallBg.width), static_cast<float>(smallBg.height),
                           dst.width, dst.height, 0, dst.width);
  const int32_t width = dst.width;
  MaskedRowsFrom(mask, -1, dst, [&] {
    return [&rows, cache = rows.NewCache(), row = ThreadScratch<uint8_t, 13>(static_cast<size_t>(width) * 4)](
               int y) mutable {
      rows.Row(y, cache, row);
      return static_cast<const uint8_t*>(row);
    };
  });
}

}  // namespace omvia
