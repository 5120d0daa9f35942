#include "imaging/blend_kernel.h"

#include <immintrin.h>

#include "imaging/simd.h"

namespace omvia {
namespace {

// floor(x / 255) for any 16-bit x: (x * 0x8081) >> 23.
inline __m128i Div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7); }

// Swaps bytes 0 and 2 of every pixel held as 16-bit lanes.
inline __m128i SwapRB16(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
}

inline __m128i Mix(__m128i d, __m128i s, __m128i w) {
  const __m128i full = _mm_set1_epi16(255);
  return Div255(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(full, w)), _mm_mullo_epi16(s, w)));
}

__attribute__((target("avx2"))) inline __m256i Mix256(__m256i d, __m256i s, __m256i w) {
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(full, w)), _mm256_mullo_epi16(s, w));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

// Eight pixels at a time: the weights of pixels 0, 1 | 4, 5 and 2, 3 | 6, 7
// are spread to 16-bit colour lanes to match unpacklo / unpackhi of each half.
// Weight 0 leaves a pixel exactly as it is, so eight of them are skipped;
// weight 255 gives the source colour, so eight of them are a masked copy.
__attribute__((target("avx2"))) int32_t BlendPixelsAvx2(uint8_t* dst, const uint8_t* src,
                                                        const uint8_t* weights, int32_t count,
                                                        bool srcIsRgba) {
  constexpr char z = -128;
  const __m256i spreadLo = _mm256_setr_epi8(0, z, 0, z, 0, z, z, z, 1, z, 1, z, 1, z, z, z,
                                            4, z, 4, z, 4, z, z, z, 5, z, 5, z, 5, z, z, z);
  const __m256i spreadHi = _mm256_setr_epi8(2, z, 2, z, 2, z, z, z, 3, z, 3, z, 3, z, z, z,
                                            6, z, 6, z, 6, z, z, z, 7, z, 7, z, 7, z, z, z);
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                        2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t w64;
    __builtin_memcpy(&w64, weights + i, 8);
    if (w64 == 0) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i * 4));
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    if (srcIsRgba) s = _mm256_shuffle_epi8(s, swap);
    if (w64 == ~uint64_t{0}) {
      // Weight 255 takes the source colour exactly.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), _mm256_blendv_epi8(s, d, alpha));
      continue;
    }
    const __m256i w8 = _mm256_set1_epi64x(static_cast<int64_t>(w64));
    const __m256i lo = Mix256(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), _mm256_shuffle_epi8(w8, spreadLo));
    const __m256i hi = Mix256(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), _mm256_shuffle_epi8(w8, spreadHi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

}  // namespace

void BlendPixels(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int32_t count,
                 bool srcIsRgba) {
  static const bool avx2 = UseAvx2();
  if (avx2) {
    const int32_t done = BlendPixelsAvx2(dst, src, weights, count, srcIsRgba);
    dst += done * 4;
    src += done * 4;
    weights += done;
    count -= done;
  }
  const __m128i zero = _mm_setzero_si128();
  // Weight bytes spread to the three colour channels of each pixel; alpha 0.
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    int32_t w4;
    __builtin_memcpy(&w4, weights + i, 4);
    if (w4 == 0) continue;  // weight 0 leaves the pixels as they are
    __m128i w = _mm_cvtsi32_si128(w4);
    w = _mm_unpacklo_epi8(w, w);
    w = _mm_and_si128(_mm_unpacklo_epi16(w, w), colour);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
    if (srcIsRgba) {
      sLo = SwapRB16(sLo);
      sHi = SwapRB16(sHi);
    }
    const __m128i lo = Mix(_mm_unpacklo_epi8(d, zero), sLo, _mm_unpacklo_epi8(w, zero));
    const __m128i hi = Mix(_mm_unpackhi_epi8(d, zero), sHi, _mm_unpackhi_epi8(w, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) {
    const uint32_t w = weights[i];
    uint8_t* d = dst + i * 4;
    const uint8_t* s = src + i * 4;
    for (int c = 0; c < 3; ++c) {
      const uint32_t sc = srcIsRgba ? s[2 - c] : s[c];
      d[c] = static_cast<uint8_t>((d[c] * (255 - w) + sc * w) / 255);
    }
  }
}

}  // namespace omvia
