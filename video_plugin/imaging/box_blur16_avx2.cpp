// The 16-bit box-blur rows built for AVX2 (this file is compiled with -mavx2
// and only called after a processor check). They give the bytes of the SSE2
// rows in box_blur16.cpp: the same window sums, divided by the same constant.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/box_blur16.h"

namespace omvia {
namespace {

inline __m256i Divide(__m256i sums, const Divider16& div) {
  return _mm256_srl_epi16(_mm256_mulhi_epu16(sums, _mm256_set1_epi16(static_cast<int16_t>(div.m))),
                          _mm_cvtsi32_si128(div.shift));
}

// Sixteen bytes widened to sixteen 16-bit lanes.
inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Two vectors of 16-bit quotients (lanes in memory order) packed into 32
// bytes in the same order, alpha set.
inline __m256i PackBytes(__m256i lo, __m256i hi) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  return _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8), alpha);
}

}  // namespace

// The row is first copied with r + 1 clamped pixels before it and r after
// (`ext`), so ext[x + 1 .. x + 2r + 1] is the window of output x and the
// window sums follow S[x] = S[x - 1] + ext[x + 2r + 1] - ext[x]. The change
// terms of four pixels are summed into running totals inside one vector, so
// the only step carried from one vector to the next is one addition.
void BoxRowH16Avx2(const uint8_t* row, int32_t w, int32_t r, const Divider16& div, uint8_t* ext,
                   uint8_t* out) {
  const int32_t extPixels = w + 2 * r + 1;
  for (int32_t i = 0; i <= r; ++i) std::memcpy(ext + i * 4, row, 4);
  std::memcpy(ext + (r + 1) * 4, row, static_cast<size_t>(w) * 4);
  for (int32_t i = w + r + 1; i < extPixels; ++i) std::memcpy(ext + i * 4, row + (w - 1) * 4, 4);
  std::memset(ext + extPixels * 4, 0, kBoxRowH16Slack * 4);

  // S[-1]: the sum of ext[0 .. 2r], in every pixel slot of the carry.
  __m128i start = _mm_setzero_si128();
  for (int32_t i = 0; i <= 2 * r; ++i) {
    int32_t v;
    std::memcpy(&v, ext + i * 4, 4);
    start = _mm_add_epi16(start, _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128()));
  }
  __m256i carry = _mm256_broadcastq_epi64(start);

  const int32_t span = (2 * r + 1) * 4;
  // Window sums of the four pixels at `x`, advancing the carry past them.
  auto sums4 = [&](int32_t x) {
    const uint8_t* at = ext + x * 4;
    const __m256i d = _mm256_sub_epi16(Widen16(at + span), Widen16(at));
    // Running totals: within each 128-bit half, then the low half's total
    // added to the high half.
    const __m256i t = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
    const __m256i low = _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_permute4x64_epi64(t, 0x55), 0xF0);
    const __m256i totals = _mm256_add_epi16(t, low);
    const __m256i s = _mm256_add_epi16(carry, totals);
    carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(totals, 0xFF));
    return s;
  };
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i lo = Divide(sums4(x), div);
    const __m256i hi = Divide(sums4(x + 4), div);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), PackBytes(lo, hi));
  }
  if (x < w) {  // the last pixels: the slack keeps the reads inside `ext`
    const __m256i lo = Divide(sums4(x), div);
    const __m256i hi = Divide(sums4(x + 4), div);
    alignas(32) uint8_t last[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), PackBytes(lo, hi));
    std::memcpy(out + x * 4, last, static_cast<size_t>(w - x) * 4);
  }
}

void BoxRowsV16Avx2(const Image& src, int32_t r, const Divider16& div, int32_t y0, int32_t y1, uint16_t* sums,
                    Image& dst) {
  const int32_t h = src.height;
  const int32_t count = src.width * 4;
  auto row = [&](int32_t y) { return src.Row(std::clamp(y, 0, h - 1)); };
  std::fill(sums, sums + count, uint16_t{0});
  for (int32_t k = y0 - r; k <= y0 + r; ++k) {
    const uint8_t* p = row(k);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
      __m256i* s = reinterpret_cast<__m256i*>(sums + i);
      _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), Widen16(p + i)));
    }
    for (; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + p[i]);
  }
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* add = row(y + r + 1);
    const uint8_t* sub = row(y - r);
    uint8_t* out = dst.Row(y);
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
      __m256i* s = reinterpret_cast<__m256i*>(sums + i);
      __m256i lo = _mm256_loadu_si256(s), hi = _mm256_loadu_si256(s + 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), PackBytes(Divide(lo, div), Divide(hi, div)));
      lo = _mm256_sub_epi16(_mm256_add_epi16(lo, Widen16(add + i)), Widen16(sub + i));
      hi = _mm256_sub_epi16(_mm256_add_epi16(hi, Widen16(add + i + 16)), Widen16(sub + i + 16));
      _mm256_storeu_si256(s, lo);
      _mm256_storeu_si256(s + 1, hi);
    }
    for (; i < count; ++i) {
      out[i] = (i & 3) == 3 ? 255 : static_cast<uint8_t>(((uint32_t{sums[i]} * div.m) >> 16) >> div.shift);
      sums[i] = static_cast<uint16_t>(sums[i] + add[i] - sub[i]);
    }
  }
}

}  // namespace omvia
