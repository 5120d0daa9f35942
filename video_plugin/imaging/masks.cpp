#include "imaging/masks.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/chroma_key_lanes.h"
#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

using chroma::Cb;
using chroma::Cr;
using chroma::KeyParams;
using chroma::Smooth;
using chroma::Spill;

void KeyRowSse2(uint8_t* p, int32_t width, const KeyParams& k, uint8_t* mask) {
  chroma::KeyRowLanes<chroma::Lanes4>(p, width, k, mask);
}

inline uint8_t SkinValue(const uint8_t* p) {
  const float r = p[2], g = p[1], b = p[0];
  const float cb = 128 + Cb(r, g, b), cr = 128 + Cr(r, g, b);
  const float weightCb = Smooth((cb - 70) / 12) * (1 - Smooth((cb - 122) / 12));
  const float weightCr = Smooth((cr - 126) / 12) * (1 - Smooth((cr - 168) / 12));
  return static_cast<uint8_t>(weightCb * weightCr * 255);
}

inline __m128 Smooth4(__m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1));
  return _mm_mul_ps(_mm_mul_ps(v, v), _mm_sub_ps(_mm_set1_ps(3), _mm_mul_ps(_mm_set1_ps(2), v)));
}

// Mask pixel X samples column min(w - 1, 4X + 2) of `row`; four samples at a
// time with the operations of SkinValue in the same order.
void SkinRow(const uint8_t* row, int32_t w, int32_t count, uint8_t* out) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 twelve = _mm_set1_ps(12), one = _mm_set1_ps(1), k128 = _mm_set1_ps(128);
  auto window = [&](__m128 v, float low, float high) {
    return _mm_mul_ps(Smooth4(_mm_div_ps(_mm_sub_ps(v, _mm_set1_ps(low)), twelve)),
                      _mm_sub_ps(one, Smooth4(_mm_div_ps(_mm_sub_ps(v, _mm_set1_ps(high)), twelve))));
  };
  int32_t X = 0;
  for (; X + 4 <= count && 4 * (X + 3) + 2 <= w - 1; X += 4) {
    int32_t v[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&v[k], row + static_cast<size_t>(4 * (X + k) + 2) * 4, 4);
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(px, byte));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byte));
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byte));
    const __m128 cb = _mm_add_ps(k128, _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(-0.168736f), r),
                                                              _mm_mul_ps(_mm_set1_ps(0.331264f), g)),
                                                   _mm_mul_ps(_mm_set1_ps(0.5f), b)));
    const __m128 cr = _mm_add_ps(k128, _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r),
                                                              _mm_mul_ps(_mm_set1_ps(0.418688f), g)),
                                                   _mm_mul_ps(_mm_set1_ps(0.081312f), b)));
    const __m128 weight = _mm_mul_ps(_mm_mul_ps(window(cb, 70, 122), window(cr, 126, 168)), _mm_set1_ps(255));
    const __m128i m32 = _mm_cvttps_epi32(weight);
    const __m128i m16 = _mm_packs_epi32(m32, m32);
    const int32_t m4 = _mm_cvtsi128_si32(_mm_packus_epi16(m16, m16));
    std::memcpy(out + X, &m4, 4);
  }
  for (; X < count; ++X) out[X] = SkinValue(row + static_cast<size_t>(std::min(w - 1, 4 * X + 2)) * 4);
}

// Values from the channel may be anything; non-finite ones count as 0 and the
// spill amount is held to 0..1e6 so its products stay finite.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

void ChromaKeyMask(Image& image, const ChromaKey& key, Gray& mask) {
  if (image.Empty()) return;
  mask.Resize(image.width, image.height);
  KeyParams k;
  k.keyCb = Cb(key.r, key.g, key.b) / 255;
  k.keyCr = Cr(key.r, key.g, key.b) / 255;
  k.threshold = Finite(key.threshold);
  k.ramp = std::max((k.threshold + Finite(key.smoothness)) - k.threshold, 0.000001f);
  k.spill = std::min(Finite(key.spill), 1e6f);
  // Shortcut bounds for the vector rows, for the ranges the application uses
  // (threshold 0..10, ramp 1e-6..10). The estimate of the chroma distance is
  // within 1e-6 of the exact float one; the bounds keep a margin of 1e-4
  // relative plus 1e-5 absolute, so beyond `far` the ramp value is surely
  // >= 1 (mask 255) and below `near` surely < 0 (mask 0).
  if (k.threshold >= 0 && k.threshold <= 10 && k.ramp <= 10) {
    const double far = (double{k.threshold} + k.ramp) * (1 + 1e-4) + 1e-5;
    const double near = double{k.threshold} * (1 - 1e-4) - 1e-5;
    k.farSq = static_cast<float>(far * far);
    k.nearSq = near > 0 ? static_cast<float>(near * near) : -1.0f;
  } else {
    k.farSq = std::numeric_limits<float>::infinity();
  }
  k.channel = key.g >= key.r && key.g >= key.b ? Spill::kGreen
              : key.b >= key.r                 ? Spill::kBlue
                                               : Spill::kNone;
  const auto row = UseAvx2() ? chroma::KeyRowAvx2 : KeyRowSse2;
  ParallelFor(image.height, image.Stride(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) row(image.Row(y), image.width, k, mask.Row(y));
  });
}

void SkinMask(const Image& image, Gray& mask) {
  if (image.Empty()) return;
  const int32_t w = image.width, h = image.height;
  mask.Resize(std::max(1, w / 4), std::max(1, h / 4));
  ParallelFor(mask.height, image.Stride() * 4, [&](int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      SkinRow(image.Row(std::min(h - 1, 4 * Y + 2)), w, mask.width, mask.Row(Y));
    }
  });
}

}  // namespace omvia
