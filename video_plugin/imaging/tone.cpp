#include "imaging/tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

OMVIA_SIMD_CLONES
void LookupRows(Image& image, const std::array<uint8_t, 256>& table, int begin, int end) {
  for (int y = begin; y < end; ++y) {
    uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, p += 4) {
      p[0] = table[p[0]];
      p[1] = table[p[1]];
      p[2] = table[p[2]];
    }
  }
}

// q is at most 2^21, so (4c - N - S - W - E) * q fits in 32 bits.
OMVIA_SIMD_CLONES
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
                int32_t q, uint8_t* out) {
  for (int32_t x = 1; x < width - 1; ++x) {
    for (int c = 0; c < 3; ++c) {
      const int32_t k = x * 4 + c;
      const int32_t v = row[k];
      const int32_t lap = 4 * v - above[k] - below[k] - row[k - 4] - row[k + 4];
      out[k] = static_cast<uint8_t>(std::clamp(v + ((lap * q) >> 8), 0, 255));
    }
  }
}

OMVIA_SIMD_CLONES
void WeighRows(Image& image, const uint8_t* weights, int begin, int end) {
  for (int y = begin; y < end; ++y) {
    uint8_t* p = image.Row(y);
    const uint8_t* w = weights + static_cast<size_t>(y) * image.width;
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t k = w[x];
      p[x * 4] = static_cast<uint8_t>((p[x * 4] * k) >> 8);
      p[x * 4 + 1] = static_cast<uint8_t>((p[x * 4 + 1] * k) >> 8);
      p[x * 4 + 2] = static_cast<uint8_t>((p[x * 4 + 2] * k) >> 8);
    }
  }
}

struct VignetteTable {
  std::mutex lock;
  int32_t width = 0, height = 0;
  float strength = 0;
  std::vector<uint8_t> weights;
};

VignetteTable& SharedVignette() {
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
  const float s = std::min(strength, 1000.0f);  // keeps the weights finite
  ParallelFor(height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint8_t* w = t.weights.data() + static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x) {
        const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / R;
        const float u = std::clamp((d - 0.45f) / 0.59999996f, 0.0f, 1.0f);
        const int32_t weight = static_cast<int32_t>((1 - u * u * (3 - 2 * u) * s) * 255);
        w[x] = static_cast<uint8_t>(std::clamp(weight, 0, 255));
      }
    }
  });
}

}  // namespace

void ApplyGain(Image& image, float gain) {
  if (!(gain > 1.01f) || image.Empty()) return;
  std::array<uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) {
    const double v = std::clamp(1 - std::pow(1 - i / 255.0, static_cast<double>(gain)), 0.0, 1.0);
    table[i] = static_cast<uint8_t>(std::round(255 * v));
  }
  ParallelFor(image.height, [&](int begin, int end) { LookupRows(image, table, begin, end); });
}

void Sharpen(Image& image, float amount, Image& scratch) {
  if (!(amount > 0) || image.width <= 2 || image.height <= 2) return;
  scratch.Resize(image.width, image.height);
  std::memcpy(scratch.data.data(), image.data.data(), image.data.size());
  const int32_t q = static_cast<int32_t>(std::min(amount, 8192.0f) * 256);
  ParallelFor(image.height - 2, [&](int begin, int end) {
    for (int y = begin + 1; y < end + 1; ++y) {
      SharpenRow(scratch.Row(y - 1), scratch.Row(y), scratch.Row(y + 1), image.width, q,
                 image.Row(y));
    }
  });
}

void Vignette(Image& image, float strength) {
  if (!(strength > 0) || image.Empty()) return;
  VignetteTable& t = SharedVignette();
  std::lock_guard<std::mutex> lock(t.lock);
  if (t.width != image.width || t.height != image.height || t.strength != strength) {
    BuildVignette(t, image.width, image.height, strength);
  }
  ParallelFor(image.height, [&](int begin, int end) { WeighRows(image, t.weights.data(), begin, end); });
}

}  // namespace omvia
