/*
 * Averages a sliding window of 2r + 1 pixels along rows or down columns, with 16-bit sums and a
 * multiply-high in place of division. A caller first asks Divider16For for the constant of 2r + 1
 * and goes on only if it returns true, passing the same r to the row functions. The row pass
 * subtracts prefix sums, while the column pass keeps one running sum per byte column. Both hand
 * over to their AVX2 counterparts when UseAvx2 says so.
 */
#include "imaging/box_blur16.h"

#include "imaging/simd.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace omvia {
namespace {

// Constants for every odd d in 3..127, each checked over its whole range.
std::array<Divider16, 128> BuildDividers() {
  std::array<Divider16, 128> table{};
  for (int32_t d = 3; d < 128; d += 2) {
    // The smallest shift that works wins, with m = 2^(16 + shift) / d rounded up. For d = 3, shift
    // 0 gives m = 21846, and the largest sum 765 yields (765 x 21846) >> 16 = 255.
    for (int shift = 0; shift < 16; ++shift) {
      const uint32_t m = static_cast<uint32_t>(((uint64_t{1} << (16 + shift)) + d - 1) / d);
      // m grows with the shift, so no later one would fit 16 bits either. The entry then keeps m =
      // 0, which Divider16For takes as no constant.
      if (m > 0xFFFF) break;
      bool exact = true;
      for (uint32_t s = 0; s <= 255u * d && exact; ++s) exact = ((s * m) >> (16 + shift)) == s / d;
      if (exact) {
        table[d] = Divider16{static_cast<uint16_t>(m), shift};
        break;
      }
    }
  }
  return table;
}

inline __m128i Divide(__m128i sums, const Divider16& div) {
  return _mm_srl_epi16(_mm_mulhi_epu16(sums, _mm_set1_epi16(static_cast<int16_t>(div.m))),
                       _mm_cvtsi32_si128(div.shift));
}

inline __m128i Pixel16(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

const __m128i kAlpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));

}  // namespace

bool Divider16For(int32_t d, Divider16& out) {
  static const std::array<Divider16, 128> table = BuildDividers();
  if (d < 3 || d > 127 || table[d].m == 0) return false;
  out = table[d];
  return true;
}

// Prefix sums (mod 2^16) over the row extended by r clamped pixels on each
// side; the window of output x is prefix[x + 2r + 1] - prefix[x], exact
// because the true sum is below 2^16.
void BoxRowH16(const uint8_t* row, int32_t w, int32_t r, const Divider16& div, uint16_t* scratch,
               uint8_t* out) {
  // The AVX2 row uses the same scratch as bytes; it needs as many bytes as there are 16-bit values
  // here, so half the space is enough.
  if (UseAvx2()) return BoxRowH16Avx2(row, w, r, div, reinterpret_cast<uint8_t*>(scratch), out);
  uint16_t* prefix = scratch;
  __m128i carry = _mm_setzero_si128();  // running sum in the low 4 lanes
  uint16_t* p = prefix;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), carry);
  p += 4;
  auto single = [&](const uint8_t* px) {
    carry = _mm_add_epi16(carry, Pixel16(px));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), carry);
    p += 4;
  };
  for (int32_t i = 0; i < r; ++i) single(row);
  int32_t x = 0;
  for (; x + 2 <= w; x += 2) {
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x * 4)),
                                        _mm_setzero_si128());
    // Turns pixels (a, b) into (a, a + b); adding the carry to both halves then gives two
    // consecutive prefix sums.
    __m128i s = _mm_add_epi16(v, _mm_slli_si128(v, 8));
    s = _mm_add_epi16(s, _mm_unpacklo_epi64(carry, carry));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), s);
    p += 8;
    carry = _mm_unpackhi_epi64(s, s);
  }
  for (; x < w; ++x) single(row + x * 4);
  for (int32_t i = 0; i < r; ++i) single(row + (w - 1) * 4);

  // Distance in lanes between the two ends of a window. With r = 1, output 0 is prefix[3] -
  // prefix[0], the first pixel twice plus the second. Wrapping cancels out: 65500 followed by 100
  // still gives 136.
  const int32_t span = (2 * r + 1) * 4;
  x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint16_t* a = prefix + x * 4;
    const __m128i lo = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + span)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    const __m128i hi = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + span + 8)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8)));
    const __m128i bytes = _mm_packus_epi16(Divide(lo, div), Divide(hi, div));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(bytes, kAlpha));
  }
  for (; x < w; ++x) {
    const uint16_t* a = prefix + x * 4;
    const __m128i s = _mm_sub_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + span)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
    const int32_t v = _mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(Divide(s, div), s), kAlpha));
    std::memcpy(out + x * 4, &v, 4);
  }
}

void BoxRowsV16(const Image& src, int32_t r, const Divider16& div, int32_t y0, int32_t y1,
                uint16_t* sums, Image& dst) {
  if (UseAvx2()) return BoxRowsV16Avx2(src, r, div, y0, y1, sums, dst);
  const int32_t h = src.height;
  const int32_t count = src.width * 4;
  auto row = [&](int32_t y) { return src.Row(std::clamp(y, 0, h - 1)); };
  std::fill(sums, sums + count, uint16_t{0});
  // The first window is summed in full, so a chunk can start at any y0 without the rows before it.
  // Near the edges the clamped row is counted repeatedly, keeping 2r + 1 terms.
  for (int32_t k = y0 - r; k <= y0 + r; ++k) {
    const uint8_t* p = row(k);
    for (int32_t i = 0; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + p[i]);
  }
  const __m128i zero = _mm_setzero_si128();
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* add = row(y + r + 1);
    const uint8_t* sub = row(y - r);
    uint8_t* out = dst.Row(y);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
      __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
      __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 8));
      // The sums still hold the window of row y here, so the output is written before they slide
      // to y + 1. Row y of src is read again when it leaves the window, so dst must not share its
      // pixels.
      const __m128i bytes = _mm_packus_epi16(Divide(lo, div), Divide(hi, div));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(bytes, kAlpha));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
      lo = _mm_sub_epi16(_mm_add_epi16(lo, _mm_unpacklo_epi8(a, zero)), _mm_unpacklo_epi8(s, zero));
      hi = _mm_sub_epi16(_mm_add_epi16(hi, _mm_unpackhi_epi8(a, zero)), _mm_unpackhi_epi8(s, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), hi);
    }
    for (; i < count; ++i) {
      // i continues from a multiple of 16, so i & 3 still picks out the alpha byte.
      out[i] = (i & 3) == 3 ? 255 : static_cast<uint8_t>(((uint32_t{sums[i]} * div.m) >> 16) >> div.shift);
      sums[i] = static_cast<uint16_t>(sums[i] + add[i] - sub[i]);
    }
  }
}

}  // namespace omvia
