#include "flash_picture_check.h"

#include <cstdio>
#include <cstdlib>

namespace feedwire::testing {

namespace {

// The phone draws the counter as 24 squares of 16 pixels, most significant
// bit first, white for one.
constexpr int kCounterBits = 24;
constexpr int kSquare = 16;

}  // namespace

void FlashPictureCheck::onFrame(void* context, int64_t, const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t stride, int32_t) {
  auto* self = static_cast<FlashPictureCheck*>(context);
  Verdict verdict = self->judge(pixels, width, height, stride);
  std::lock_guard lock(self->mutex_);
  self->timeline_.push_back(verdict);
}

FlashPictureCheck::Verdict FlashPictureCheck::judge(const uint8_t* pixels, int width, int height, int stride) const {
  Verdict verdict{Clock::now(), false, std::nullopt};
  if (width < kCounterBits * kSquare || height < 4 * kSquare || colors_.empty()) return verdict;
  auto pixel = [&](int x, int y) { return pixels + size_t(y) * size_t(stride) + size_t(x) * 4; };
  uint32_t counter = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const uint8_t* p = pixel(bit * kSquare + kSquare / 2, kSquare / 2);
    const int luma = (p[0] + p[1] + p[2]) / 3;
    if (luma > 60 && luma < 195) return verdict;  // neither black nor white: damaged
    counter = (counter << 1) | (luma >= 195 ? 1u : 0u);
  }
  verdict.counter = counter;
  const Rgb& expected = colors_[counter % colors_.size()];
  // A grid of points over the picture below the counter.
  for (int gy = 1; gy <= 4; ++gy) {
    for (int gx = 1; gx <= 6; ++gx) {
      const int x = width * gx / 7;
      const int y = 2 * kSquare + (height - 3 * kSquare) * gy / 5;
      const uint8_t* p = pixel(x, y);
      if (std::abs(p[2] - expected.red) > tolerance_ || std::abs(p[1] - expected.green) > tolerance_ ||
          std::abs(p[0] - expected.blue) > tolerance_) {
        return verdict;
      }
    }
  }
  verdict.exact = true;
  return verdict;
}

std::vector<std::string> FlashPictureCheck::colorNames() const {
  std::vector<std::string> names;
  for (const Rgb& c : colors_) {
    char name[8];
    std::snprintf(name, sizeof name, "#%02x%02x%02x", c.red & 0xff, c.green & 0xff, c.blue & 0xff);
    names.emplace_back(name);
  }
  return names;
}

int FlashPictureCheck::frames() const {
  std::lock_guard lock(mutex_);
  return int(timeline_.size());
}

std::optional<FlashPictureCheck::Clock::time_point> FlashPictureCheck::exactSince(Clock::time_point since) const {
  std::lock_guard lock(mutex_);
  for (auto it = timeline_.rbegin(); it != timeline_.rend() && it->at >= since; ++it) {
    if (it->exact) return it->at;
  }
  return std::nullopt;
}

FlashPictureCheck::Span FlashPictureCheck::span(Clock::time_point from, Clock::time_point to) const {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::lock_guard lock(mutex_);
  Span result;
  Clock::time_point lastExact = from;
  std::optional<Clock::time_point> brokenSince;
  std::optional<uint32_t> lastCounter;
  for (const Verdict& v : timeline_) {
    if (v.at < from || v.at > to) continue;
    ++result.frames;
    if (!v.exact) {
      ++result.brokenFrames;
      if (!brokenSince) brokenSince = v.at;
      continue;
    }
    if (brokenSince) result.longestBroken = std::max(result.longestBroken, duration_cast<milliseconds>(v.at - *brokenSince));
    brokenSince.reset();
    // The same picture again is no new picture.
    if (lastCounter && v.counter == lastCounter) continue;
    lastCounter = v.counter;
    result.longestWithoutExact = std::max(result.longestWithoutExact, duration_cast<milliseconds>(v.at - lastExact));
    lastExact = v.at;
  }
  if (brokenSince) result.longestBroken = std::max(result.longestBroken, duration_cast<milliseconds>(to - *brokenSince));
  result.longestWithoutExact = std::max(result.longestWithoutExact, duration_cast<milliseconds>(to - lastExact));
  return result;
}

std::string FlashPictureCheck::describe(Clock::time_point from, Clock::time_point to) const {
  Span s = span(from, to);
  char text[160];
  std::snprintf(text, sizeof text, "%d frames, %d broken, broken picture at most %lld ms, no new exact picture for at most %lld ms",
                s.frames, s.brokenFrames, static_cast<long long>(s.longestBroken.count()),
                static_cast<long long>(s.longestWithoutExact.count()));
  return text;
}

}  // namespace feedwire::testing
