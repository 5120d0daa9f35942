/*
 * Repacks pixels stored as blue, green, red, alpha into RGBA or packed BGR, and samples a
 * picture's mean brightness. Both conversions choose a pixel function by processor support and let
 * ParallelFor hand out bands of rows. Each band goes to the function as a single run of pixels, so
 * rows must follow one another without padding. Its output offset comes from its first row, which
 * keeps bands apart without locking. The vector versions pass their leftover pixels to a narrower
 * version, so any count works.
 */
#include "imaging/convert.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

OMVIA_SIMD_CLONES
void RgbaPixels(const uint8_t* p, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    out[i * 4] = p[i * 4 + 2];
    out[i * 4 + 1] = p[i * 4 + 1];
    out[i * 4 + 2] = p[i * 4];
    out[i * 4 + 3] = 255;
  }
}

__attribute__((target("ssse3"))) void RgbaPixelsSsse3(const uint8_t* p, size_t count, uint8_t* out) {
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  // OR with 0xFF in the top byte gives 255 whatever alpha the source held.
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_or_si128(_mm_shuffle_epi8(v, swap), alpha));
  }
  RgbaPixels(p + i * 4, count - i, out + i * 4);
}

__attribute__((target("avx2"))) void RgbaPixelsAvx2(const uint8_t* p, size_t count, uint8_t* out) {
  // The 256-bit shuffle works within each 128-bit half, so the pattern is given twice with the
  // same indices.
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                        2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_or_si256(_mm256_shuffle_epi8(v, swap), alpha));
  }
  // Up to seven pixels remain: a run of 15 is done as 8 here, 4 in the SSSE3 loop and 3 in the
  // scalar one.
  RgbaPixelsSsse3(p + i * 4, count - i, out + i * 4);
}

void Bgr24PixelsScalar(const uint8_t* p, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) std::memcpy(out + i * 3, p + i * 4, 3);
}

// Sixteen pixels to 48 bytes: each group of four is shuffled down to 12
// bytes, and the four groups are shifted together into three full stores.
__attribute__((target("ssse3"))) void Bgr24PixelsSsse3(const uint8_t* p, size_t count,
                                                        uint8_t* out) {
  // The -1 entries zero the top four bytes, so shifted neighbours can be ORed in without masking.
  const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  // Whole groups of sixteen fill exactly 48 bytes, so no store spills into output that another
  // band may be writing.
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4)), pick);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4 + 16)), pick);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4 + 32)), pick);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4 + 48)), pick);
    uint8_t* o = out + i * 3;
    // The stores split the groups as 12 + 4, 8 + 8 and 4 + 12 bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  Bgr24PixelsScalar(p + i * 4, count - i, out + i * 3);
}

using PixelsFn = void (*)(const uint8_t*, size_t, uint8_t*);

PixelsFn Bgr24Pixels() {
  static const PixelsFn fn = UseSsse3() ? Bgr24PixelsSsse3 : Bgr24PixelsScalar;
  return fn;
}

}  // namespace

void ToRgba(const Image& image, uint8_t* out) {
  if (image.Empty() || out == nullptr) return;
  const PixelsFn fn = UseAvx2() ? RgbaPixelsAvx2 : UseSsse3() ? RgbaPixelsSsse3 : RgbaPixels;
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) {
    const size_t first = static_cast<size_t>(begin) * image.width;
    fn(image.Row(begin), static_cast<size_t>(end - begin) * image.width, out + first * 4);
  });
}

void ToBgr24(const Image& image, std::vector<uint8_t>& out) {
  if (image.Empty()) {
    out.clear();
    return;
  }
  // Sized before the parallel part, since the bands write through out.data() and a reallocation
  // would invalidate it.
  out.resize(static_cast<size_t>(image.width) * image.height * 3);
  const PixelsFn fn = Bgr24Pixels();
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) {
    const size_t first = static_cast<size_t>(begin) * image.width;
    fn(image.Row(begin), static_cast<size_t>(end - begin) * image.width, out.data() + first * 3);
  });
}

double MeanLuma(const Image& image) {
  if (image.Empty()) return 0;
  const int32_t w = image.width, h = image.height;
  // Gives roughly 48 samples along the shorter side: 1920 x 1080 has step 22, so 88 x 50 samples.
  // The lower bound of 1 keeps small images from looping forever on a zero step.
  const int32_t step = std::max(1, std::min(w, h) / 48);
  uint64_t sum = 0, samples = 0;
  for (int32_t y = 0; y < h; y += step) {
    const uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < w; x += step) {
      const uint8_t* p = row + static_cast<size_t>(x) * 4;
      // The weights add up to 256, so the shift brings white back to exactly 255.
      sum += (54u * p[2] + 183u * p[1] + 19u * p[0]) >> 8;
      ++samples;
    }
  }
  // The pixel at (0, 0) is sampled in any non-empty image, so the divisor is at least 1.
  return static_cast<double>(sum) / static_cast<double>(samples) / 255.0;
}

}  // namespace omvia
