#include "video_format.h"

#include <algorithm>
#include <cmath>

namespace omvia {

namespace {
constexpr double kTwoTo31 = 2147483648.0;
}

uint32_t VideoFormat::Stride() const { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

uint32_t VideoFormat::BitRate() const {
  const double bits = static_cast<double>(width) * height * 24.0 * EffectiveFrameRate();
  return static_cast<uint32_t>(std::min(bits, kTwoTo31));
}

int64_t VideoFormat::AverageTimePerFrame() const {
  return static_cast<int64_t>(std::min(std::round(10000000.0 / EffectiveFrameRate()), kTwoTo31));
}

int VideoFormat::FrameIntervalMs() const {
  const double rate = std::clamp(static_cast<double>(EffectiveFrameRate()), 1.0, 1000.0);
  return static_cast<int>(std::lround(1000.0 / rate));
}

int AdjustedFrameIntervalMs(int intervalMs, long proportion) {
  if (proportion <= 0) proportion = 1;
  const long long stretched = static_cast<long long>(intervalMs) * 1000 / proportion;
  return static_cast<int>(std::clamp<long long>(stretched, 1, 1000));
}

}  // namespace omvia
