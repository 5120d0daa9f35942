// The one video format the camera filter offers, derived from the sender's
// header, and the timing figures that follow from it. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

namespace omvia {

struct VideoFormat {
  int width = 0;
  int height = 0;
  float frameRate = 0;  // 0 or below: unspecified, offered as 60

  float EffectiveFrameRate() const { return frameRate > 0.0f ? frameRate : 60.0f; }
  // Bottom-up 24-bit bitmap rows: width x 3 rounded up to a multiple of 4.
  uint32_t Stride() const;
  uint32_t SampleSize() const { return Stride() * static_cast<uint32_t>(height); }
  // width x height x 24 x rate, capped at 2^31.
  uint32_t BitRate() const;
  // round(10,000,000 / rate) in 100-ns units, capped at 2^31.
  int64_t AverageTimePerFrame() const;
  // The interval samples are stamped with, in 100-ns units: the announced
  // average time per frame, kept between 1 ms and 1 s.
  int64_t FrameInterval() const;
};

// The frame interval (100-ns units) after a quality notification with
// proportion `proportion` (1000 = as planned): stretched by 1000 / proportion,
// kept between 1 ms and 1 s.
int64_t AdjustedFrameInterval(int64_t interval, long proportion);

}  // namespace omvia
