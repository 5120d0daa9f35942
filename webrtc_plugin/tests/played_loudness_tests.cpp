// The record of what the audio outputs play: sound filed by the moment it is
// meant to be heard, phones summed, read back in bins of whole milliseconds.
#include <gtest/gtest.h>

#include <vector>

#include "played_loudness.h"

namespace {

using omvia_webrtc::PlayedLoudness;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kStart = 50'000 * kMs;  // some moment of the steady clock

// `ms` milliseconds of samples whose square is `square`, at 48 kHz.
void Play(PlayedLoudness& log, int64_t atNs, int ms, double square) {
  const std::vector<double> squares(static_cast<size_t>(48 * ms), square);
  log.add(atNs, 48000, squares.data(), static_cast<int64_t>(squares.size()));
}

std::vector<float> Read(const PlayedLoudness& log, int64_t fromNs, int64_t binNs, int count) {
  std::vector<float> bins(static_cast<size_t>(count), -1);
  if (!log.read(fromNs, binNs, count, bins.data())) return {};
  return bins;
}

TEST(PlayedLoudness, FilesSoundByWhenItIsHeardAndSumsThePhones) {
  PlayedLoudness log;
  Play(log, kStart + 4 * kMs, 4, 0.25);  // one phone from 4 to 8 ms
  Play(log, kStart + 6 * kMs, 4, 0.5);   // another from 6 to 10 ms
  const std::vector<float> expected{0, 0, 0.25f, 0.75f, 0.5f, 0};
  EXPECT_EQ(Read(log, kStart, 2 * kMs, 6), expected);
  // A bin half covered holds half the energy of a full one.
  Play(log, kStart + 20 * kMs + kMs / 2, 2, 1.0);
  EXPECT_EQ(Read(log, kStart + 20 * kMs, kMs, 3), (std::vector<float>{0.5f, 1.0f, 0.5f}));
}

TEST(PlayedLoudness, ReadsOnlyWholeMillisecondsOfTheLastTenSeconds) {
  PlayedLoudness log;
  Play(log, kStart, 10, 0.5);
  Play(log, kStart + 12'000 * kMs, 10, 0.5);  // twelve seconds later
  struct Case {
    const char* what;
    int64_t fromNs, binNs;
    bool known;
  };
  const Case cases[] = {
      {"the recent past", kStart + 11'000 * kMs, 2 * kMs, true},
      {"what is not played yet reads as silence", kStart + 13'000 * kMs, 2 * kMs, true},
      {"older than ten seconds", kStart, 2 * kMs, false},
      {"bins of part of a millisecond", kStart + 11'000 * kMs, kMs / 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!Read(log, c.fromNs, c.binNs, 10).empty(), c.known) << c.what;
  }
  EXPECT_EQ(Read(log, kStart + 13'000 * kMs, 2 * kMs, 2), (std::vector<float>{0, 0}));
}

}  // namespace
