// The chroma key's per-pixel steps and its vector rows, shared by the
// baseline build (masks.cpp) and the AVX2 build (chroma_key_avx2.cpp). Every
// function here has internal linkage, so each file keeps its own compiled copy.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace omvia::chroma {

enum class Spill { kNone, kGreen, kBlue };

struct KeyParams {
  float keyCb, keyCr, threshold, ramp, spill;
  Spill channel;
  // Squared chroma distances beyond which the mask is surely 255 (far) or
  // below which it is surely 0 (near), with margins far wider than any
  // rounding; infinite and negative while the shortcuts are off. See
  // ChromaKeyMask.
  float farSq = std::numeric_limits<float>::infinity(), nearSq = -1;
};

// One row of ChromaKeyMask with eight lanes (AVX2 build).
void KeyRowAvx2(uint8_t* p, int32_t width, const KeyParams& k, uint8_t* mask);

}  // namespace omvia::chroma

namespace omvia::chroma {
namespace {

// BT.601 full-range chroma differences of 8-bit red, green, blue.
inline float Cb(float r, float g, float b) { return -0.168736f * r - 0.331264f * g + 0.5f * b; }
inline float Cr(float r, float g, float b) { return 0.5f * r - 0.418688f * g - 0.081312f * b; }

// Smooth step of v clamped to [0, 1] (branch-free: callers never pass NaN).
inline float Smooth(float v) {
  v = std::min(std::max(v, 0.0f), 1.0f);
  return v * v * (3 - 2 * v);
}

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

// Lane operations for the vector chroma key, 4 lanes (SSE2) or 8 (AVX2).
struct Lanes4 {
  using F = __m128;
  using I = __m128i;
  static constexpr int kCount = 4;
  static I Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static F SetF(float v) { return _mm_set1_ps(v); }
  static I SetI(int32_t v) { return _mm_set1_epi32(v); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I Srl(I a, int n) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(n)); }
  static I Sll(I a, int n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
  static I SubI(I a, I b) { return _mm_sub_epi32(a, b); }
  static I GtI(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I GtF(F a, F b) { return _mm_castps_si128(_mm_cmpgt_ps(a, b)); }
  static F ToF(I a) { return _mm_cvtepi32_ps(a); }
  static I ToI(F a) { return _mm_cvttps_epi32(a); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  static F Sqrt(F a) { return _mm_sqrt_ps(a); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static bool All(I m) { return _mm_movemask_ps(_mm_castsi128_ps(m)) == 0xF; }
  static I MaxI(I a, I b) {
    const I gt = _mm_cmpgt_epi32(a, b);
    return Or(And(gt, a), AndNot(gt, b));
  }
  // Each lane clamped to 0..255 (32-bit lanes in and out).
  static I Clamp255(I a) {
    const I bytes = _mm_packus_epi16(_mm_packs_epi32(a, a), _mm_setzero_si128());
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_setzero_si128());
  }
  static void StoreBytes(uint8_t* out, I a) {  // lanes already 0..255
    const I b = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
    const int32_t v = _mm_cvtsi128_si32(b);
    std::memcpy(out, &v, 4);
  }
};

#ifdef __AVX2__
struct Lanes8 {
  using F = __m256;
  using I = __m256i;
  static constexpr int kCount = 8;
  static I Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static F SetF(float v) { return _mm256_set1_ps(v); }
  static I SetI(int32_t v) { return _mm256_set1_epi32(v); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  static I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I Srl(I a, int n) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(n)); }
  static I Sll(I a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
  static I SubI(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I GtI(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static I GtF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
  static F ToF(I a) { return _mm256_cvtepi32_ps(a); }
  static I ToI(F a) { return _mm256_cvttps_epi32(a); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  static F Sqrt(F a) { return _mm256_sqrt_ps(a); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static I MaxI(I a, I b) { return _mm256_max_epi32(a, b); }
  static bool All(I m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)) == 0xFF; }
  static I Clamp255(I a) { return _mm256_min_epi32(_mm256_max_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(255)); }
  static void StoreBytes(uint8_t* out, I a) {
    const I b = _mm256_packus_epi16(_mm256_packs_epi32(a, a), a);  // bytes 0..3 of each half
    const int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(b));
    const int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(b, 1));
    std::memcpy(out, &lo, 4);
    std::memcpy(out + 4, &hi, 4);
  }
};
#endif

// Lanes of pixels with the same single-precision operations in the same order
// as KeyPixel (no fused or reciprocal shortcuts), so the bytes are identical.
template <class V>
void KeyRowLanes(uint8_t* p, int32_t width, const KeyParams& k,
                                                       uint8_t* mask) {
  using F = typename V::F;
  using I = typename V::I;
  const I byte = V::SetI(0xFF);
  const F zero = V::SetF(0), one = V::SetF(1), k255 = V::SetF(255);
  const bool spill = k.spill > 0 && k.channel != Spill::kNone;
  const bool green = k.channel == Spill::kGreen;
  const int shift = green ? 8 : 0;
  int32_t x = 0;
  for (; x + V::kCount <= width; x += V::kCount, p += 4 * V::kCount) {
    const I px = V::Load(p);
    const I bi = V::And(px, byte), gi = V::And(V::Srl(px, 8), byte), ri = V::And(V::Srl(px, 16), byte);
    const F b = V::ToF(bi), g = V::ToF(gi), r = V::ToF(ri);
    const F cb = V::Add(V::Sub(V::Mul(V::SetF(-0.168736f), r), V::Mul(V::SetF(0.331264f), g)), V::Mul(V::SetF(0.5f), b));
    const F cr = V::Sub(V::Sub(V::Mul(V::SetF(0.5f), r), V::Mul(V::SetF(0.418688f), g)), V::Mul(V::SetF(0.081312f), b));
    // A cheap estimate of the squared distance (multiplying by 1/255) first:
    // lanes all surely inside the key colour or all surely outside its ramp
    // skip the divisions and the square root.
    const F eCb = V::Sub(V::Mul(cb, V::SetF(1.0f / 255)), V::SetF(k.keyCb));
    const F eCr = V::Sub(V::Mul(cr, V::SetF(1.0f / 255)), V::SetF(k.keyCr));
    const F estimate = V::Add(V::Mul(eCb, eCb), V::Mul(eCr, eCr));
    if (V::All(V::GtF(V::SetF(k.nearSq), estimate))) {
      V::StoreBytes(mask + x, V::SetI(0));  // alpha 0: no spill either
      continue;
    }
    F alpha = one;
    if (!V::All(V::GtF(estimate, V::SetF(k.farSq)))) {
      const F dCb = V::Sub(V::Div(cb, k255), V::SetF(k.keyCb));
      const F dCr = V::Sub(V::Div(cr, k255), V::SetF(k.keyCr));
      const F d = V::Sqrt(V::Add(V::Mul(dCb, dCb), V::Mul(dCr, dCr)));
      F v = V::Div(V::Sub(d, V::SetF(k.threshold)), V::SetF(k.ramp));
      v = V::Min(V::Max(v, zero), one);
      alpha = V::Mul(V::Mul(v, v), V::Sub(V::SetF(3), V::Mul(V::SetF(2), v)));
    }
    V::StoreBytes(mask + x, V::ToI(V::Mul(alpha, k255)));
    if (!spill) continue;
    const F amount = V::Mul(V::Sub(one, V::Mul(V::SetF(0.5f), alpha)), V::SetF(k.spill));
    const I c = green ? gi : bi;
    const I m = green ? V::MaxI(ri, bi) : V::MaxI(gi, ri);
    const I apply = V::And(V::GtI(c, m), V::GtF(alpha, zero));
    const I pulled = V::Clamp255(V::ToI(V::Sub(V::ToF(c), V::Mul(V::ToF(V::SubI(c, m)), amount))));
    const I channel = V::Or(V::And(apply, pulled), V::AndNot(apply, c));
    V::Store(p, V::Or(V::AndNot(V::SetI(0xFF << shift), px), V::Sll(channel, shift)));
  }
  for (; x < width; ++x, p += 4) KeyPixel(p, k, mask + x);
}

}  // namespace
}  // namespace omvia::chroma
