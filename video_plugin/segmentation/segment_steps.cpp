#include "segmentation/segment_steps.h"

#include <algorithm>
#include <array>
#include <cmath>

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

void SampleFrameRgb(const Image& frame, int32_t width, int32_t height, float* rgb) {
  const auto& unit = UnitScale();
  const int64_t w = frame.width, h = frame.height;
  thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(width));
  for (int32_t j = 0; j < width; ++j)
    columns[j] = static_cast<int32_t>(std::min<int64_t>(w - 1, w * j / width)) * 4;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* row = frame.Row(static_cast<int32_t>(std::min<int64_t>(h - 1, h * i / height)));
    float* out = rgb + static_cast<size_t>(i) * width * 3;
    for (int32_t j = 0; j < width; ++j) {
      const uint8_t* px = row + columns[j];
      out[0] = unit[px[2]];
      out[1] = unit[px[1]];
      out[2] = unit[px[0]];
      out += 3;
    }
  }
}

void MaskSmoother::Apply(const float* values, int32_t width, int32_t height, Gray& mask) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A model gives either probabilities or logits. Logits are recognised by
  // values outside [0, 1], and then every value of the output is one: a logit
  // that happens to fall inside [0, 1] is not a probability.
  const bool logits = std::any_of(values, values + n, [](float v) { return v < 0.0f || v > 1.0f; });
  const bool smooth = previous_.size() == n;
  previous_.resize(n);
  mask.Resize(width, height);
  for (size_t k = 0; k < n; ++k) {
    float v = values[k];
    if (logits) v = 1.0f / (1.0f + std::exp(-v));
    const float s = smooth ? 0.6f * v + 0.4f * previous_[k] : v;
    previous_[k] = s;
    float c = (s - 0.5f) * 1.6f + 0.5f;
    c = c > 0.0f ? std::min(c, 1.0f) : 0.0f;  // also maps NaN to 0
    mask.data[k] = static_cast<uint8_t>(static_cast<int>(c * 255.0f));
  }
}

}  // namespace omvia
