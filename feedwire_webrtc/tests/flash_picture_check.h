// A frame sink that tells, for every picture the receiver delivers, whether
// it is exactly what the simulated phone drew in its flash mode: the frame
// counter squares along the top edge read cleanly, and the picture is one flat
// colour, nearer the one the phone gives that frame number than any other.
// Keeps the timeline of verdicts.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace feedwire::testing {

struct Rgb {
  int red, green, blue;
};

class FlashPictureCheck {
 public:
  using Clock = std::chrono::steady_clock;
  struct Verdict {
    Clock::time_point at;
    bool exact;
    std::optional<uint32_t> counter;
  };
  // How a span of the timeline went.
  struct Span {
    int frames = 0;
    int brokenFrames = 0;
    // Longest time a broken picture stayed on screen (until the next exact one).
    std::chrono::milliseconds longestBroken{0};
    // Longest time without a new exact picture.
    std::chrono::milliseconds longestWithoutExact{0};
  };

  // `tolerance`: how far the points of one whole picture may differ from each
  // other in any channel (the decoders' colour conversions and quantisation).
  explicit FlashPictureCheck(std::vector<Rgb> colors, int tolerance = 28);

  // The frame-sink callback (BGRA pixels).
  static void onFrame(void* context, int64_t, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                      int32_t);

  // The phone's "flash" colours as "#rrggbb".
  std::vector<std::string> colorNames() const;
  int frames() const;
  // The time of the latest exact picture with a counter above `counter`.
  std::optional<Clock::time_point> exactSince(Clock::time_point since) const;
  Span span(Clock::time_point from, Clock::time_point to) const;
  std::string describe(Clock::time_point from, Clock::time_point to) const;

 private:
  Verdict judge(const uint8_t* pixels, int width, int height, int stride) const;

  const std::vector<Rgb> colors_;
  const int tolerance_;
  // How far each colour may be missed: less than halfway to the nearest other.
  std::vector<int> reach_;
  mutable std::mutex mutex_;
  std::vector<Verdict> timeline_;
};

}  // namespace feedwire::testing
