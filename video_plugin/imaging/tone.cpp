/*
 * Finishes a picture in place with gain, sharpening and vignette, either one by one or joined with
 * a colour step in ColorSharpenVignette. Work is split into row ranges with ParallelFor, and
 * within a row sharpening and weighing go from eight pixels at a time to four to single ones, all
 * with the same integer results. Sharpening needs a complete unsharpened copy in the caller's
 * scratch image before its first row is written. Vignette weights live in one table shared by the
 * whole process, and its lock is held from the lookup until the last row is weighed.
 */
#include "imaging/tone.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/color_processor.h"
#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

void LookupRows(Image& image, const std::array<uint8_t, 256>& table, int begin, int end) {
  for (int y = begin; y < end; ++y) {
    uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      // All three colours use the same table, so one 32-bit load and store handles a pixel; the
      // mask passes alpha through.
      v = uint32_t{table[v & 255]} | uint32_t{table[(v >> 8) & 255]} << 8 |
          uint32_t{table[(v >> 16) & 255]} << 16 | (v & 0xFF000000u);
      std::memcpy(p, &v, 4);
    }
  }
}

// q is at most 2^21, so (4c - N - S - W - E) * q fits in 32 bits.
void SharpenPixels(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x0,
                   int32_t x1, int32_t q, uint8_t* out) {
  // The range must stay within 1..width - 1, as each pixel reads one to its left and one to its
  // right. out must not be the same memory as row, or the left neighbour would already be
  // sharpened.
  for (int32_t x = x0; x < x1; ++x) {
    for (int c = 0; c < 3; ++c) {
      const int32_t k = x * 4 + c;
      const int32_t v = row[k];
      const int32_t lap = 4 * v - above[k] - below[k] - row[k - 4] - row[k + 4];
      // The shift rounds towards minus infinity: -128 >> 8 is -1, where dividing by 256 would give
      // 0. The vector code uses arithmetic shifts to get the same value.
      out[k] = static_cast<uint8_t>(std::clamp(v + ((lap * q) >> 8), 0, 255));
    }
  }
}

// Eight channel values at a time in 16-bit lanes; the 32-bit products are
// shifted, then the saturating adds and packs clamp to 0..255 exactly as the
// scalar clamp does. Needs q <= 32767.
__m128i SharpenLanes(__m128i c, __m128i n, __m128i s, __m128i w, __m128i e, __m128i q) {
  // lap lies within -1020..1020, so 16-bit lanes hold it without wrapping.
  const __m128i lap = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(c, 2), n), s), w), e);
  // The low and high product halves are interleaved into full 32-bit products before the shift. At
  // most 1020 * 32767 >> 8 = 130556, which packs to 32767; that is still far above 255, so the
  // final clamp is unaffected.
  const __m128i lo = _mm_mullo_epi16(lap, q), hi = _mm_mulhi_epi16(lap, q);
  const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 8);
  const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 8);
  return _mm_adds_epi16(c, _mm_packs_epi32(p0, p1));
}

// Does the arithmetic of SharpenLanes on sixteen lanes. The target attribute enables AVX2 for this
// function alone, so it may run only after UseAvx2 has said yes.
__attribute__((target("avx2"))) inline __m256i SharpenLanes256(__m256i c, __m256i n, __m256i s, __m256i w,
                                                                 __m256i e, __m256i q) {
  const __m256i lap = _mm256_sub_epi16(
      _mm256_sub_epi16(_mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(c, 2), n), s), w), e);
  const __m256i lo = _mm256_mullo_epi16(lap, q), hi = _mm256_mulhi_epi16(lap, q);
  const __m256i p0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(lo, hi), 8);
  const __m256i p1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(lo, hi), 8);
  return _mm256_adds_epi16(c, _mm256_packs_epi32(p0, p1));
}

__attribute__((target("avx2"))) inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// SharpenLanes on eight pixels at a time (all unpacks and packs stay within
// each 128-bit half, so the byte order comes back unchanged); returns the
// first column not done.
__attribute__((target("avx2"))) int32_t SharpenRowAvx2(const uint8_t* above, const uint8_t* row,
                                                       const uint8_t* below, int32_t width, int32_t q,
                                                       uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256(), qv = _mm256_set1_epi16(static_cast<int16_t>(q));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t x = 1;
  // Starting at 1 and stopping at width - 1 keeps the loads shifted by one pixel inside the row.
  // At width 20 this handles columns 1 to 16 and returns 17, leaving 17 and 18 to the caller.
  for (; x + 8 <= width - 1; x += 8) {
    const int32_t k = x * 4;
    const __m256i c = Load256(row + k), n = Load256(above + k), s = Load256(below + k),
                  w = Load256(row + k - 4), e = Load256(row + k + 4);
    const __m256i lo = SharpenLanes256(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(n, zero),
                                       _mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(w, zero),
                                       _mm256_unpacklo_epi8(e, zero), qv);
    const __m256i hi = SharpenLanes256(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(n, zero),
                                       _mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(w, zero),
                                       _mm256_unpackhi_epi8(e, zero), qv);
    // The alpha lanes went through the sharpening too, so their result is dropped and the original
    // alpha put back.
    const __m256i colour = _mm256_andnot_si256(alpha, _mm256_packus_epi16(lo, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_or_si256(colour, _mm256_and_si256(c, alpha)));
  }
  return x;
}

void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
                int32_t q, uint8_t* out) {
  // A larger q does not fit a signed 16-bit lane and would turn negative. That happens for amounts
  // of 128 and more, which take the scalar path for the whole row.
  if (q > 32767) {
    SharpenPixels(above, row, below, 1, width - 1, q, out);
    return;
  }
  // Asked once per process; later rows reuse the answer.
  static const bool avx2 = UseAvx2();
  const int32_t start = avx2 ? SharpenRowAvx2(above, row, below, width, q, out) : 1;
  const __m128i zero = _mm_setzero_si128(), qv = _mm_set1_epi16(static_cast<int16_t>(q));
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int32_t x = start;
  for (; x + 4 <= width - 1; x += 4) {
    const int32_t k = x * 4;
    const __m128i c = load(row + k), n = load(above + k), s = load(below + k), w = load(row + k - 4),
                  e = load(row + k + 4);
    const __m128i lo = SharpenLanes(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(s, zero),
                                    _mm_unpacklo_epi8(w, zero), _mm_unpacklo_epi8(e, zero), qv);
    const __m128i hi = SharpenLanes(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(s, zero),
                                    _mm_unpackhi_epi8(w, zero), _mm_unpackhi_epi8(e, zero), qv);
    const __m128i colour = _mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(colour, _mm_and_si128(c, alpha)));
  }
  // Finishes the columns that do not fill a vector, and all inner columns of very narrow pictures.
  // The first and last pixel of out are never written here, so the caller must have put them
  // there.
  SharpenPixels(above, row, below, x, width - 1, q, out);
}

// WeighRows on eight pixels at a time: the weights of pixels 0, 1 | 4, 5 and
// 2, 3 | 6, 7 are spread to 16-bit colour lanes to match unpacklo / unpackhi of
// each half, alpha lanes get 256. Returns the first column not done.
__attribute__((target("avx2"))) int32_t WeighRowAvx2(uint8_t* p, const uint8_t* w, int32_t width) {
  // A shuffle index with its top bit set writes a zero byte, which widens each weight to 16 bits.
  constexpr char z = -128;
  const __m256i spreadLo = _mm256_setr_epi8(0, z, 0, z, 0, z, z, z, 1, z, 1, z, 1, z, z, z,
                                            4, z, 4, z, 4, z, z, z, 5, z, 5, z, 5, z, z, z);
  const __m256i spreadHi = _mm256_setr_epi8(2, z, 2, z, 2, z, z, z, 3, z, 3, z, 3, z, z, z,
                                            6, z, 6, z, 6, z, z, z, 7, z, 7, z, 7, z, z, z);
  // Puts 256 in the fourth 16-bit lane of every pixel, so alpha * 256 >> 8 returns alpha.
  const __m256i alphaWeight = _mm256_set1_epi64x(int64_t{256} << 48);
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    int64_t w8;
    std::memcpy(&w8, w + x, 8);
    // The byte shuffle cannot cross the 128-bit halves, so both halves get all eight weights; the
    // upper half then picks numbers 4 to 7.
    const __m256i wv = _mm256_set1_epi64x(w8);
    const __m256i wLo = _mm256_or_si256(_mm256_shuffle_epi8(wv, spreadLo), alphaWeight);
    const __m256i wHi = _mm256_or_si256(_mm256_shuffle_epi8(wv, spreadHi), alphaWeight);
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x * 4));
    // The largest product, 255 * 256 = 65280, fits only as an unsigned 16-bit value, hence the
    // logical shift.
    const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(px, zero), wLo), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(px, zero), wHi), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x * 4), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

// c x weight >> 8 per colour channel; alpha gets weight 256 and so is kept.
void WeighRows(Image& image, const uint8_t* weights, int begin, int end) {
  static const bool avx2 = UseAvx2();
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaWeight = _mm_setr_epi16(0, 0, 0, 256, 0, 0, 0, 256);
  const __m128i colour = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  for (int y = begin; y < end; ++y) {
    uint8_t* p = image.Row(y);
    // The table has one weight per pixel with no row padding, so its width must equal the image's.
    const uint8_t* w = weights + static_cast<size_t>(y) * image.width;
    int32_t x = avx2 ? WeighRowAvx2(p, w, image.width) : 0;
    for (; x + 4 <= image.width; x += 4) {
      int32_t w4;
      std::memcpy(&w4, w + x, 4);
      __m128i wv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(w4), zero);   // w0 w1 w2 w3 as 16-bit
      wv = _mm_unpacklo_epi16(wv, wv);                                // w0 w0 w1 w1 w2 w2 w3 w3
      // Repeats each weight over the four lanes of its pixel, clears the alpha lane and puts 256
      // there.
      const __m128i wLo = _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi32(wv, wv), colour), alphaWeight);
      const __m128i wHi = _mm_or_si128(_mm_and_si128(_mm_unpackhi_epi32(wv, wv), colour), alphaWeight);
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x * 4));
      const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), wLo), 8);
      const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), wHi), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x * 4), _mm_packus_epi16(lo, hi));
    }
    for (; x < image.width; ++x) {
      const uint32_t k = w[x];
      // A weight of 128 turns 200 into 100; alpha is simply not touched.
      for (int c = 0; c < 3; ++c) p[x * 4 + c] = static_cast<uint8_t>((p[x * 4 + c] * k) >> 8);
    }
  }
}

// Holds the weights for the last size and strength used. All fields are guarded by lock. The
// initial zeros never match a request, since callers ask only for non-empty pictures and strengths
// above 0, so the first use builds the table.
struct VignetteTable {
  std::mutex lock;
  int32_t width = 0, height = 0;
  float strength = 0;
  std::vector<uint8_t> weights;
};

VignetteTable& SharedVignette() {
  // Created on first use and never destroyed, so threads still running at process exit can keep
  // using it.
  static VignetteTable* table = new VignetteTable();
  return *table;
}

// Strengths above 1 would make weights negative; they are held at 0 (black).
void BuildVignette(VignetteTable& t, int32_t width, int32_t height, float strength) {
  t.width = width;
  t.height = height;
  t.strength = strength;
  t.weights.resize(static_cast<size_t>(width) * height);
  const float cx = width / 2.0f, cy = height / 2.0f;
  const float R = std::sqrt(cx * cx + cy * cy);
  // An infinite strength times u = 0 would be NaN, and converting that to an integer is undefined.
  const float s = std::min(strength, 1000.0f);  // keeps the weights finite
  ParallelFor(height, static_cast<size_t>(width) * 4, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint8_t* w = t.weights.data() + static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x) {
        const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / R;
        const float u = std::clamp((d - 0.45f) / 0.59999996f, 0.0f, 1.0f);
        // Same float expression as the per-pixel reference. Regrouping it could shift a truncated
        // weight by one and break the byte match.
        const int32_t weight = static_cast<int32_t>((1 - u * u * (3 - 2 * u) * s) * 255);
        w[x] = static_cast<uint8_t>(std::clamp(weight, 0, 255));
      }
    }
  });
}

// The weight table for a size and strength, rebuilt when either changed; the
// caller holds t.lock while it uses the table.
const uint8_t* VignetteWeights(VignetteTable& t, int32_t width, int32_t height, float strength) {
  // Only one table is kept, so pictures of two sizes used in turn rebuild it on every call. A
  // rebuild may also move the memory, which ends the life of pointers returned earlier.
  if (t.width != width || t.height != height || t.strength != strength) BuildVignette(t, width, height, strength);
  return t.weights.data();
}

// Fixed-point sharpening amount; q is at most 2^21.
int32_t SharpenStrength(float amount) { return static_cast<int32_t>(std::min(amount, 8192.0f) * 256); }

}  // namespace

void ApplyGain(Image& image, float gain) {
  // The negated test also turns away NaN.
  if (!(gain > 1.01f) || image.Empty()) return;
  std::array<uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) {
    // The power is computed 256 times instead of once per channel. With gain 2, entry 64 is 1 -
    // (191 / 255)^2 = 0.439, stored as 112.
    const double v = std::clamp(1 - std::pow(1 - i / 255.0, static_cast<double>(gain)), 0.0, 1.0);
    table[i] = static_cast<uint8_t>(std::round(255 * v));
  }
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) { LookupRows(image, table, begin, end); });
}

void Sharpen(Image& image, float amount, Image& scratch) {
  if (!(amount > 0) || image.width <= 2 || image.height <= 2) return;
  scratch.Resize(image.width, image.height);
  // The copy is finished before any row is sharpened: rows read their
  // neighbours' original values.
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) {
    // One copy moves the whole range of rows, which relies on rows lying back to back and on
    // scratch having the same stride. scratch must be a different image.
    std::memcpy(scratch.Row(begin), image.Row(begin), static_cast<size_t>(end - begin) * image.Stride());
  });
  const int32_t q = SharpenStrength(amount);
  // Ranges count the inner rows from 0, hence the + 1 below: at height 10 the ranges cover 0 to 7
  // and rows 1 to 8 are sharpened, while the first and last rows stay.
  ParallelFor(image.height - 2, image.Stride(), [&](int begin, int end) {
    for (int y = begin + 1; y < end + 1; ++y) {
      SharpenRow(scratch.Row(y - 1), scratch.Row(y), scratch.Row(y + 1), image.width, q,
                 image.Row(y));
    }
  });
}

void Vignette(Image& image, float strength) {
  if (!(strength > 0) || image.Empty()) return;
  VignetteTable& t = SharedVignette();
  // Held until all rows are weighed, because another call with a different size would rewrite the
  // weights being read. Vignettes on several threads therefore run one after another.
  std::lock_guard<std::mutex> lock(t.lock);
  const uint8_t* weights = VignetteWeights(t, image.width, image.height, strength);
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) { WeighRows(image, weights, begin, end); });
}

// Applies colour, then sharpening, then vignette, with fewer passes over the picture than separate
// calls. scratch is resized and overwritten only when sharpening takes place.
void ColorSharpenVignette(Image& image, const ColorProcessor& color, float sharpness, float vignette,
                          Image& scratch) {
  if (image.Empty()) return;
  const bool sharpen = sharpness > 0 && image.width > 2 && image.height > 2;
  const bool weigh = vignette > 0;
  if (!sharpen && !weigh) {
    color.Apply(image);
    return;
  }
  VignetteTable& t = SharedVignette();
  // Locked only if a vignette is wanted, so plain sharpening does not wait for other threads. Once
  // taken, it is released on every return.
  std::unique_lock<std::mutex> lock(t.lock, std::defer_lock);
  const uint8_t* weights = nullptr;
  if (weigh) {
    lock.lock();
    weights = VignetteWeights(t, image.width, image.height, vignette);
  }
  const int32_t width = image.width, height = image.height;
  if (!sharpen) {
    // Each row is coloured and weighed while it is in cache.
    ParallelFor(height, static_cast<size_t>(width) * 4, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        color.ApplyRow(image.Row(y), width, image.Row(y));
        WeighRows(image, weights, y, y + 1);
      }
    });
    return;
  }
  // The coloured picture goes to `scratch`, which sharpening reads; every row
  // is coloured before any is sharpened, as neighbours are read across chunks.
  scratch.Resize(width, height);
  const size_t stride = image.Stride();
  ParallelFor(height, static_cast<size_t>(width) * 4, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) color.ApplyRow(image.Row(y), width, scratch.Row(y));
  });
  const int32_t q = SharpenStrength(sharpness);
  ParallelFor(height, static_cast<size_t>(width) * 4, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint8_t* out = image.Row(y);
      const uint8_t* row = scratch.Row(y);
      if (y == 0 || y == height - 1) {
        std::memcpy(out, row, stride);  // the outermost rows are kept
      } else {
        // SharpenRow skips the first and last pixel, and image still holds the uncoloured ones, so
        // the coloured values are copied in.
        std::memcpy(out, row, 4);
        std::memcpy(out + stride - 4, row + stride - 4, 4);
        SharpenRow(scratch.Row(y - 1), row, scratch.Row(y + 1), width, q, out);
      }
      // Darkening a finished row at once is fine because neighbouring rows read scratch, not
      // image. It has to follow sharpening, or the row would be overwritten.
      if (weights != nullptr) WeighRows(image, weights, y, y + 1);
    }
  });
}

}  // namespace omvia
