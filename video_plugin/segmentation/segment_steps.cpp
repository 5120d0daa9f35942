#include "segmentation/segment_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace omvia {
namespace {

const std::array<float, 256>& UnitScale() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
  }();
  return table;
}

}  // namespace

namespace {

constexpr size_t kRowsAhead = 4;

struct SampleJob {
  const Image* frame;
  int32_t width;
  int32_t height;
  const int32_t* columns;
  float* rgb;
};

const uint8_t* SourceRow(const SampleJob& job, size_t i) {
  const int64_t h = job.frame->height;
  return job.frame->Row(static_cast<int32_t>(std::min<int64_t>(h - 1, h * int64_t(i) / job.height)));
}

void SampleRow(void* context, size_t i) {
  const auto& job = *static_cast<const SampleJob*>(context);
  // The frame is rarely in the cache: a row a few ahead is fetched while this
  // one is sampled, which roughly halves the time on a frame from memory.
  if (i + kRowsAhead < static_cast<size_t>(job.height)) {
    const uint8_t* ahead = SourceRow(job, i + kRowsAhead);
    const uint8_t* end = ahead + job.columns[job.width - 1] + 4;
    for (const uint8_t* p = ahead + job.columns[0]; p < end; p += 64)
      _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  }
  const uint8_t* row = SourceRow(job, i);
  float* out = job.rgb + i * static_cast<size_t>(job.width) * 3;
  const auto& unit = UnitScale();
  // One load per pixel, its bytes taken apart in registers.
  for (int32_t j = 0; j < job.width; ++j) {
    uint32_t px;
    std::memcpy(&px, row + job.columns[j], 4);
    out[0] = unit[(px >> 16) & 0xFF];
    out[1] = unit[(px >> 8) & 0xFF];
    out[2] = unit[px & 0xFF];
    out += 3;
  }
}

}  // namespace

void SampleFrameRgb(const Image& frame, int32_t width, int32_t height, float* rgb, pthreadpool_t pool) {
  const int64_t w = frame.width;
  thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(width));
  for (int32_t j = 0; j < width; ++j)
    columns[j] = static_cast<int32_t>(std::min<int64_t>(w - 1, w * j / width)) * 4;
  SampleJob job{&frame, width, height, columns.data(), rgb};
  pthreadpool_parallelize_1d(pool, &SampleRow, &job, static_cast<size_t>(height), 0);
}

void MaskSmoother::Apply(const float* values, int32_t width, int32_t height, Gray& mask) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A model gives either probabilities or logits. Logits are recognised by
  // values outside [0, 1], and then every value of the output is one: a logit
  // that happens to fall inside [0, 1] is not a probability.
  int outside = 0;  // an OR over every value, which the compiler vectorises
  for (size_t k = 0; k < n; ++k) outside |= int(values[k] < 0.0f) | int(values[k] > 1.0f);
  if (outside) {
    probabilities_.resize(n);
    for (size_t k = 0; k < n; ++k) probabilities_[k] = 1.0f / (1.0f + std::exp(-values[k]));
    values = probabilities_.data();
  }
  float* s = nullptr;
  if (previous_.size() == n) {
    s = previous_.data();
    for (size_t k = 0; k < n; ++k) s[k] = 0.6f * values[k] + 0.4f * s[k];
  } else {
    previous_.assign(values, values + n);
    s = previous_.data();
  }
  mask.Resize(width, height);
  uint8_t* out = mask.data.data();
  // Sixteen at a time with the same float operations as the loop below (the
  // compiler leaves that one scalar): max(c, 0) also maps NaN to 0.
  size_t k = 0;
  const __m128 half = _mm_set1_ps(0.5f), gain = _mm_set1_ps(1.6f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f),
               full = _mm_set1_ps(255.0f);
  auto bytes = [&](size_t at) {
    const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(s + at), half), gain), half);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(c, zero), one), full));
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i low = _mm_packs_epi32(bytes(k), bytes(k + 4)), high = _mm_packs_epi32(bytes(k + 8), bytes(k + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(low, high));
  }
  for (; k < n; ++k) {
    float c = (s[k] - 0.5f) * 1.6f + 0.5f;
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;  // also maps NaN to 0
    out[k] = static_cast<uint8_t>(static_cast<int>(c * 255.0f));
  }
}

}  // namespace omvia
