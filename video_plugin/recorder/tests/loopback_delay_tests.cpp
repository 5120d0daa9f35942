// The loopback delay found from the played and the captured loudness:
// speech-like sound captured back later, quieter, with noise and another
// application's sound mixed in; and the cases that must give no estimate.
// Then the delay followed while a recording captures, as it changes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "recorder/loopback_alignment.h"
#include "recorder/loopback_delay.h"

namespace omvia {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;
constexpr double kPi = 3.14159265358979323846;
const LoopbackDelaySearch kSearch;  // 2 ms bins, +-250 ms

// Syllables: bursts of 60 to 300 ms of a gliding tone at changing levels,
// with pauses of 40 to 400 ms.
std::vector<float> SpeechLike(size_t samples, unsigned seed, double level) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<float> sound(samples, 0);
  size_t at = 0;
  while (at < samples) {
    at += static_cast<size_t>((0.04 + 0.36 * uniform(random)) * kRate);
    const size_t length = static_cast<size_t>((0.06 + 0.24 * uniform(random)) * kRate);
    const double frequency = 120 + 400 * uniform(random), amplitude = level * (0.3 + 0.7 * uniform(random));
    for (size_t i = 0; i < length && at + i < samples; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double shape = std::sin(kPi * static_cast<double>(i) / static_cast<double>(length));
      sound[at + i] = static_cast<float>(amplitude * shape * std::sin(2 * kPi * frequency * (1 + 0.3 * t) * t));
    }
    at += length;
  }
  return sound;
}

std::vector<float> Tone(size_t samples, double frequency, double level) {
  std::vector<float> sound(samples);
  for (size_t i = 0; i < samples; ++i) {
    sound[i] = static_cast<float>(level * std::sin(2 * kPi * frequency * static_cast<double>(i) / kRate));
  }
  return sound;
}

// A chord pulsing twice a second.
std::vector<float> Music(size_t samples, double level) {
  const std::vector<float> root = Tone(samples, 220, level), fifth = Tone(samples, 330, level);
  std::vector<float> sound(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double beat = 0.6 + 0.4 * std::sin(2 * kPi * 2.0 * static_cast<double>(i) / kRate);
    sound[i] = static_cast<float>(0.5 * (root[i] + fifth[i]) * beat);
  }
  return sound;
}

// Mean squares of `count` bins of `sound` from sample `from` (silence
// outside it).
std::vector<float> Bins(const std::vector<float>& sound, int64_t from, size_t count) {
  const int64_t perBin = kRate * kSearch.binNs / 1'000'000'000;
  std::vector<float> bins(count, 0);
  for (size_t b = 0; b < count; ++b) {
    double sum = 0;
    for (int64_t i = 0; i < perBin; ++i) {
      const int64_t at = from + static_cast<int64_t>(b) * perBin + i;
      if (at >= 0 && at < static_cast<int64_t>(sound.size())) sum += double(sound[at]) * sound[at];
    }
    bins[b] = static_cast<float>(sum / static_cast<double>(perBin));
  }
  return bins;
}

// The played sound as a loopback returns it `delayNs` later: turned down,
// with the machine's noise and `other` sound mixed in.
std::vector<float> Captured(const std::vector<float>& played, int64_t delayNs, const std::vector<float>& other) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 0.003);
  const int64_t delay = delayNs * kRate / 1'000'000'000;
  std::vector<float> captured(played.size());
  for (size_t i = 0; i < captured.size(); ++i) {
    const int64_t source = static_cast<int64_t>(i) - delay;
    const double own = source >= 0 && source < static_cast<int64_t>(played.size()) ? played[source] : 0;
    captured[i] = static_cast<float>(0.6 * own + (other.empty() ? 0 : other[i]) + noise(random));
  }
  return captured;
}

// Estimates from a window of `seconds` in the middle of the sounds.
std::optional<int64_t> Estimate(const std::vector<float>& played, const std::vector<float>& captured, double seconds) {
  const int64_t perBin = kRate * kSearch.binNs / 1'000'000'000;
  const size_t count = static_cast<size_t>(seconds * 1e9 / static_cast<double>(kSearch.binNs));
  const int64_t from = kRate;  // one second in
  return EstimateLoopbackDelay(Bins(played, from - kSearch.maxLagBins * perBin, count + 2 * kSearch.maxLagBins),
                               Bins(captured, from, count), kSearch);
}

TEST(LoopbackDelay, FindsTheDelayOfSpeechMixedWithNoiseAndOtherSound) {
  enum class Other { kNone, kMusic, kSpeech };
  struct Case {
    const char* what;
    int64_t delayNs;
    Other other;     // another application's sound, about half as loud as the phone's
    double seconds;  // window compared
  };
  const Case cases[] = {
      {"no delay", 0, Other::kNone, 3},
      {"a little late", 17'300'000, Other::kNone, 3},
      {"early", -83'100'000, Other::kNone, 3},
      {"late, with music", 121'700'000, Other::kMusic, 3},
      {"late, with other speech", 42'500'000, Other::kSpeech, 3},
      {"a second of sound is enough", 27'900'000, Other::kNone, 1},
      {"a second of sound with music", -51'300'000, Other::kMusic, 1},
  };
  const std::vector<float> played = SpeechLike(5 * kRate, 1, 0.4);
  for (const Case& c : cases) {
    std::vector<float> other;
    if (c.other == Other::kMusic) other = Music(played.size(), 0.15);
    if (c.other == Other::kSpeech) other = SpeechLike(played.size(), 2, 0.12);
    const std::optional<int64_t> delay = Estimate(played, Captured(played, c.delayNs, other), c.seconds);
    ASSERT_TRUE(delay.has_value()) << c.what;
    EXPECT_NEAR(static_cast<double>(*delay) / kMs, static_cast<double>(c.delayNs) / kMs, 4.0) << c.what;
  }
}

TEST(LoopbackDelay, GivesNoEstimateWithoutSoundToAlign) {
  const size_t samples = 5 * kRate;
  const std::vector<float> speech = SpeechLike(samples, 3, 0.4);
  const std::vector<float> silence(samples, 0);
  struct Case {
    const char* what;
    std::vector<float> played, captured;
  };
  const Case cases[] = {
      {"the phones are silent", silence, Captured(silence, 0, {})},
      {"the phones are silent while another application plays", silence,
       Captured(silence, 0, SpeechLike(samples, 4, 0.4))},
      {"the output is muted", speech, silence},
      {"a held tone", Tone(samples, 440, 0.4), Captured(Tone(samples, 440, 0.4), 30 * kMs, {})},
      {"a low held tone", Tone(samples, 90, 0.4), Captured(Tone(samples, 90, 0.4), 30 * kMs, {})},
      {"the capture hears something else", speech, Captured(silence, 0, SpeechLike(samples, 5, 0.4))},
      {"the delay is beyond the search", speech, Captured(speech, 400 * kMs, {})},
  };
  for (const Case& c : cases) {
    const std::optional<int64_t> delay = Estimate(c.played, c.captured, 3);
    EXPECT_FALSE(delay.has_value()) << c.what << ": " << (delay ? *delay / kMs : 0) << " ms";
  }
}

// The player's record for the alignment tests: `playedSound` heard from
// kPlayedFromNs on.
constexpr int64_t kPlayedFromNs = 100'000 * kMs;
std::vector<float> playedSound;

int32_t PlayedRecord(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares) {
  if (binNs != kSearch.binNs) return 0;
  const int64_t perBin = kRate * binNs / 1'000'000'000;
  const std::vector<float> bins = Bins(playedSound, (fromNs - kPlayedFromNs) / binNs * perBin, count);
  std::copy(bins.begin(), bins.end(), meanSquares);
  return count;
}

// Captures the played sound back in 10 ms stereo blocks, `delayNs(t)` late
// at t seconds into it, asking for the delay after every block; the delays
// given at the end of every `stepBlocks` blocks (a second), and in
// `unsettledDelays` the answers given then for sound that cannot wait.
template <typename Delay>
std::vector<std::optional<int64_t>> Follow(double seconds, Delay delayNs,
                                           std::vector<std::optional<int64_t>>* unsettledDelays = nullptr,
                                           int stepBlocks = 100) {
  LoopbackAlignment alignment(&PlayedRecord);
  std::vector<std::optional<int64_t>> bySecond;
  constexpr int kBlock = 480;
  std::vector<float> block(2 * kBlock);
  for (int64_t at = 0; at + kBlock <= static_cast<int64_t>(seconds * kRate); at += kBlock) {
    const int64_t delay = delayNs(static_cast<double>(at) / kRate) * kRate / 1'000'000'000;
    for (int i = 0; i < kBlock; ++i) {
      const int64_t source = at + i - delay;
      const float sample = source >= 0 && source < static_cast<int64_t>(playedSound.size()) ? playedSound[source] : 0;
      block[2 * i] = block[2 * i + 1] = 0.6f * sample;
    }
    const int64_t stamp = kPlayedFromNs + at * 1'000'000'000 / kRate;
    alignment.AddCaptured(stamp, block.data(), 2, kBlock, kRate);
    const std::optional<int64_t> delayFound = alignment.Delay(stamp + 10 * kMs);
    if ((at + kBlock) % (stepBlocks * kBlock) == 0) {
      bySecond.push_back(delayFound);
      if (unsettledDelays != nullptr) unsettledDelays->push_back(alignment.UnsettledDelay());
    }
  }
  return bySecond;
}

TEST(LoopbackAlignment, TakesOverADelayOnceItHasSettled) {
  playedSound = SpeechLike(8 * kRate, 6, 0.4);
  // The capture stamps the sound 120 ms late, then, from 3 s on, 25 ms.
  const auto found = Follow(8, [](double t) { return t < 3 ? 120 * kMs : 25 * kMs; });
  ASSERT_EQ(found.size(), 8u);
  EXPECT_FALSE(found[0].has_value()) << "a second of sound is compared first";
  struct Expected {
    size_t second;
    double delayMs;
    const char* what;
  };
  const Expected expected[] = {{3, 120, "settled"},
                               {4, 120, "kept while the comparisons disagree"},
                               {7, 25, "the new delay, settled"},
                               {8, 25, "the new delay, settled"}};
  for (const Expected& e : expected) {
    ASSERT_TRUE(found[e.second - 1].has_value()) << "at " << e.second << " s";
    EXPECT_NEAR(static_cast<double>(*found[e.second - 1]) / kMs, e.delayMs, 4) << "at " << e.second << " s: " << e.what;
  }
}

// Sound that cannot wait seconds for a settled delay gets the last
// comparison's answer (the first compares half a second of sound, under a
// second into the capture), which follows a delay that drifts as an output's
// does in its first seconds, until a delay has settled.
TEST(LoopbackAlignment, AnswersByTheLastComparisonUntilADelaySettles) {
  playedSound = SpeechLike(5 * kRate, 7, 0.4);
  std::vector<std::optional<int64_t>> unsettled;
  // 90 ms at first, down to 10 ms at 2 s, every quarter of a second.
  const auto delayAt = [](double t) { return static_cast<int64_t>(std::max(10.0, 90 - 40 * t)) * kMs; };
  const auto settled = Follow(5, delayAt, &unsettled, 25);
  ASSERT_EQ(unsettled.size(), 20u);
  const auto firstAnswer = std::find_if(unsettled.begin(), unsettled.end(), [](auto d) { return d.has_value(); });
  const auto settledAnswer = std::find_if(settled.begin(), settled.end(), [](auto d) { return d.has_value(); });
  ASSERT_NE(firstAnswer, unsettled.end());
  ASSERT_NE(settledAnswer, settled.end());
  EXPECT_LE(firstAnswer - unsettled.begin(), 3) << "quarters of a second to the first answer";
  // Each answer is the delay of the sound of its comparison, captured
  // between 1.25 and 0.25 s before (a second at most).
  for (auto answer = firstAnswer; answer != unsettled.end() && answer->has_value(); ++answer) {
    const double at = 0.25 * static_cast<double>(answer - unsettled.begin() + 1);
    const double earliest = static_cast<double>(delayAt(std::max(0.0, at - 1.25))) / kMs;
    const double latest = static_cast<double>(delayAt(at - 0.25)) / kMs;
    EXPECT_GE(static_cast<double>(**answer) / kMs, latest - 4) << "at " << at << " s";
    EXPECT_LE(static_cast<double>(**answer) / kMs, earliest + 4) << "at " << at << " s";
  }
  EXPECT_NEAR(static_cast<double>(*settled.back()) / kMs, 10, 4);
  EXPECT_FALSE(unsettled.back().has_value()) << "the settled delay takes over";
}

TEST(LoopbackAlignment, KnowsNoDelayWhileThePhonesAreSilent) {
  playedSound.assign(4 * kRate, 0);
  std::vector<std::optional<int64_t>> unsettled;
  for (const std::optional<int64_t>& delay : Follow(4, [](double) { return 30 * kMs; }, &unsettled)) {
    EXPECT_FALSE(delay.has_value());
  }
  for (const std::optional<int64_t>& delay : unsettled) EXPECT_FALSE(delay.has_value());
}

}  // namespace
}  // namespace omvia
