/*
 * Computes the row size, bit rate and timing figures of a VideoFormat. The clamped frame interval
 * builds on the average time per frame, and AdjustedFrameInterval applies the same limits.
 */
#include "video_format.h"

#include <algorithm>
#include <cmath>

namespace omvia {

namespace {
constexpr double kTwoTo31 = 2147483648.0;
}

uint32_t VideoFormat::Stride() const { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

uint32_t VideoFormat::BitRate() const {
  // Computed in double because 32 bits can overflow: 1920 x 1080 x 24 x 60 is 2,985,984,000, which
  // is then capped at 2,147,483,648.
  const double bits = static_cast<double>(width) * height * 24.0 * EffectiveFrameRate();
  return static_cast<uint32_t>(std::min(bits, kTwoTo31));
}

int64_t VideoFormat::AverageTimePerFrame() const {
  return static_cast<int64_t>(std::min(std::round(10000000.0 / EffectiveFrameRate()), kTwoTo31));
}

namespace {
constexpr int64_t kShortestInterval = 10000;    // 1 ms
constexpr int64_t kLongestInterval = 10000000;  // 1 s
}  // namespace

int64_t VideoFormat::FrameInterval() const {
  return std::clamp(AverageTimePerFrame(), kShortestInterval, kLongestInterval);
}

int64_t AdjustedFrameInterval(int64_t interval, long proportion) {
  // Avoids dividing by zero or going negative; 1 stretches the interval to the limit. A proportion
  // of 500 turns 333,333 into 666,666.
  if (proportion <= 0) proportion = 1;
  return std::clamp(interval * 1000 / proportion, kShortestInterval, kLongestInterval);
}

}  // namespace omvia
