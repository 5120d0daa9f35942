#include "imaging/masks.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/parallel_for.h"

namespace omvia {
namespace {

// BT.601 full-range chroma differences of 8-bit red, green, blue.
inline float Cb(float r, float g, float b) { return -0.168736f * r - 0.331264f * g + 0.5f * b; }
inline float Cr(float r, float g, float b) { return 0.5f * r - 0.418688f * g - 0.081312f * b; }

// Smooth step of v clamped to [0, 1] (branch-free: callers never pass NaN).
inline float Smooth(float v) {
  v = std::min(std::max(v, 0.0f), 1.0f);
  return v * v * (3 - 2 * v);
}

enum class Spill { kNone, kGreen, kBlue };

struct KeyParams {
  float keyCb, keyCr, threshold, ramp, spill;
  Spill channel;
};

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pixel; the vector version below must give the same bytes.
inline void KeyPixel(uint8_t* p, const KeyParams& k, uint8_t* mask) {
  const float b = p[0], g = p[1], r = p[2];
  const float dCb = Cb(r, g, b) / 255 - k.keyCb;
  const float dCr = Cr(r, g, b) / 255 - k.keyCr;
  const float d = std::sqrt(dCb * dCb + dCr * dCr);
  const float alpha = Smooth((d - k.threshold) / k.ramp);
  *mask = static_cast<uint8_t>(alpha * 255);
  if (k.spill > 0 && alpha > 0) {
    const float amount = (1 - 0.5f * alpha) * k.spill;
    if (k.channel == Spill::kGreen) {
      const int32_t m = std::max(p[2], p[0]);
      if (p[1] > m) p[1] = ClampByte(static_cast<int32_t>(p[1] - (p[1] - m) * amount));
    } else if (k.channel == Spill::kBlue) {
      const int32_t m = std::max(p[1], p[2]);
      if (p[0] > m) p[0] = ClampByte(static_cast<int32_t>(p[0] - (p[0] - m) * amount));
    }
  }
}

inline __m128i Max32(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Four pixels at a time with the same single-precision operations in the
// same order as KeyPixel (no fused or reciprocal shortcuts).
void KeyRow(uint8_t* p, int32_t width, const KeyParams& k, uint8_t* mask) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), k255 = _mm_set1_ps(255);
  const bool spill = k.spill > 0 && k.channel != Spill::kNone;
  int32_t x = 0;
  for (; x + 4 <= width; x += 4, p += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i bi = _mm_and_si128(px, byte), gi = _mm_and_si128(_mm_srli_epi32(px, 8), byte),
                  ri = _mm_and_si128(_mm_srli_epi32(px, 16), byte);
    const __m128 b = _mm_cvtepi32_ps(bi), g = _mm_cvtepi32_ps(gi), r = _mm_cvtepi32_ps(ri);
    const __m128 cb = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(-0.168736f), r), _mm_mul_ps(_mm_set1_ps(0.331264f), g)),
                                 _mm_mul_ps(_mm_set1_ps(0.5f), b));
    const __m128 cr = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r), _mm_mul_ps(_mm_set1_ps(0.418688f), g)),
                                 _mm_mul_ps(_mm_set1_ps(0.081312f), b));
    const __m128 dCb = _mm_sub_ps(_mm_div_ps(cb, k255), _mm_set1_ps(k.keyCb));
    const __m128 dCr = _mm_sub_ps(_mm_div_ps(cr, k255), _mm_set1_ps(k.keyCr));
    const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dCb, dCb), _mm_mul_ps(dCr, dCr)));
    __m128 v = _mm_div_ps(_mm_sub_ps(d, _mm_set1_ps(k.threshold)), _mm_set1_ps(k.ramp));
    v = _mm_max_ps(_mm_min_ps(v, one), zero);
    const __m128 alpha = _mm_mul_ps(_mm_mul_ps(v, v), _mm_sub_ps(_mm_set1_ps(3), _mm_mul_ps(_mm_set1_ps(2), v)));
    const __m128i m32 = _mm_cvttps_epi32(_mm_mul_ps(alpha, k255));
    const __m128i m16 = _mm_packs_epi32(m32, m32);
    const int32_t m4 = _mm_cvtsi128_si32(_mm_packus_epi16(m16, m16));
    std::memcpy(mask + x, &m4, 4);
    if (!spill) continue;
    const __m128 amount = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.5f), alpha)), _mm_set1_ps(k.spill));
    const bool green = k.channel == Spill::kGreen;
    const __m128i c = green ? gi : bi;
    const __m128i m = green ? Max32(ri, bi) : Max32(gi, ri);
    const __m128i apply = _mm_and_si128(_mm_cmpgt_epi32(c, m), _mm_castps_si128(_mm_cmpgt_ps(alpha, zero)));
    const __m128 pulled = _mm_sub_ps(_mm_cvtepi32_ps(c), _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(c, m)), amount));
    __m128i next = _mm_cvttps_epi32(pulled);
    next = _mm_packus_epi16(_mm_packs_epi32(next, next), _mm_setzero_si128());  // clamp 0..255
    next = _mm_unpacklo_epi16(_mm_unpacklo_epi8(next, _mm_setzero_si128()), _mm_setzero_si128());
    const __m128i channel = Select(apply, next, c);
    const int shift = green ? 8 : 0;
    const __m128i keep = _mm_set1_epi32(~(0xFF << shift));
    const __m128i out = _mm_or_si128(_mm_and_si128(px, keep), _mm_sll_epi32(channel, _mm_cvtsi32_si128(shift)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  }
  for (; x < width; ++x, p += 4) KeyPixel(p, k, mask + x);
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
  k.channel = key.g >= key.r && key.g >= key.b ? Spill::kGreen
              : key.b >= key.r                 ? Spill::kBlue
                                               : Spill::kNone;
  ParallelFor(image.height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) KeyRow(image.Row(y), image.width, k, mask.Row(y));
  });
}

void SkinMask(const Image& image, Gray& mask) {
  if (image.Empty()) return;
  const int32_t w = image.width, h = image.height;
  mask.Resize(std::max(1, w / 4), std::max(1, h / 4));
  ParallelFor(mask.height, [&](int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      SkinRow(image.Row(std::min(h - 1, 4 * Y + 2)), w, mask.width, mask.Row(Y));
    }
  });
}

}  // namespace omvia
