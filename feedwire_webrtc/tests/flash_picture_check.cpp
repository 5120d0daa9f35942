#include "flash_picture_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace feedwire::testing {

namespace {

// The phone draws the counter as 24 squares of 16 pixels, most significant
// bit first, white for one.
constexpr int kCounterBits = 24;
constexpr int kSquare = 16;

// The largest difference in any one channel.
int distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

}  // namespace

FlashPictureCheck::FlashPictureCheck(std::vector<Rgb> colors, int tolerance)
    : colors_(std::move(colors)), tolerance_(tolerance) {
  // Each colour reaches less than halfway to the nearest other one, so a
  // picture is taken for its own colour only when no other is as near.
  for (size_t i = 0; i < colors_.size(); ++i) {
    int nearest = 255;
    for (size_t j = 0; j < colors_.size(); ++j) {
      if (j != i) nearest = std::min(nearest, distance(colors_[i], colors_[j]));
    }
    reach_.push_back(std::max(tolerance_, (nearest - 1) / 2));
  }
}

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
  // A grid of points over the picture below the counter. A whole picture is
  // one flat colour; an encoder short of bits renders it some levels off, but
  // a picture decoded from damaged data mixes colours or lands far from the
  // one of its frame number.
  int lowest[3] = {255, 255, 255};
  int highest[3] = {0, 0, 0};
  int sum[3] = {0, 0, 0};
  int points = 0;
  for (int gy = 1; gy <= 4; ++gy) {
    for (int gx = 1; gx <= 6; ++gx) {
      const uint8_t* p = pixel(width * gx / 7, 2 * kSquare + (height - 3 * kSquare) * gy / 5);
      const int rgb[3] = {p[2], p[1], p[0]};
      for (int c = 0; c < 3; ++c) {
        lowest[c] = std::min(lowest[c], rgb[c]);
        highest[c] = std::max(highest[c], rgb[c]);
        sum[c] += rgb[c];
      }
      ++points;
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (highest[c] - lowest[c] > tolerance_) return verdict;
  }
  const Rgb mean{sum[0] / points, sum[1] / points, sum[2] / points};
  const size_t expected = counter % colors_.size();
  if (distance(mean, colors_[expected]) > reach_[expected]) return verdict;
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
