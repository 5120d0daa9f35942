#include "recorder/loopback_alignment.h"

#include <algorithm>
#include <vector>

namespace omvia {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Comparisons are this far apart, over the last kWindowNs of sound.
constexpr int64_t kEstimateIntervalNs = 250'000'000;
constexpr int64_t kWindowNs = kNsPerSecond;
// The delay is the median of the last comparisons, once all of them found
// one and they agree within kSettledNs: a chance match of one comparison
// does not count, and neither does a delay that is still changing (an
// output's first seconds, while the sound server catches up with the clock
// by up to a hundred milliseconds): the sound it was measured on is already
// placed, and the sound placed next would be moved by what no longer holds.
constexpr size_t kRecent = 5;
constexpr int64_t kSettledNs = 10'000'000;
// The first comparisons, while less than a window has been captured, look
// at no less than this.
constexpr int64_t kShortestWindowNs = kNsPerSecond / 2;

}  // namespace

void LoopbackAlignment::AddCaptured(int64_t monotonicNs, const float* samples, int channels, int64_t frames,
                                    int rate) {
  if (played_ == nullptr || channels <= 0 || rate <= 0 || frames <= 0 || monotonicNs < 0) return;
  const int64_t binNs = search_.binNs;
  if (captured_.empty()) firstBin_ = monotonicNs / binNs;
  const double perBin = static_cast<double>(rate) * static_cast<double>(binNs) / kNsPerSecond;
  for (int64_t f = 0; f < frames; ++f) {
    const int64_t bin = (monotonicNs + f * kNsPerSecond / rate) / binNs - firstBin_;
    if (bin < 0) continue;  // stamped before what is kept
    if (bin >= static_cast<int64_t>(captured_.size())) captured_.resize(static_cast<size_t>(bin) + 1, 0.0f);
    double square = 0;
    for (int c = 0; c < channels; ++c) square += double(samples[f * channels + c]) * samples[f * channels + c];
    captured_[static_cast<size_t>(bin)] += static_cast<float>(square / channels / perBin);
  }
  // Only the last window and the search after it are needed.
  const size_t keep = static_cast<size_t>(kWindowNs / binNs + search_.maxLagBins + 1);
  while (captured_.size() > keep) {
    captured_.pop_front();
    firstBin_ += 1;
  }
}

std::optional<int64_t> LoopbackAlignment::Delay(int64_t nowNs) {
  if (played_ == nullptr || nowNs < nextEstimateNs_) return delay_;
  nextEstimateNs_ = nowNs + kEstimateIntervalNs;
  recent_.push_back(Estimate());
  if (recent_.back()) lastFound_ = recent_.back();
  if (recent_.size() > kRecent) recent_.pop_front();
  std::vector<int64_t> found;
  for (const std::optional<int64_t>& each : recent_) {
    if (each) found.push_back(*each);
  }
  if (found.size() < kRecent) return delay_;
  std::sort(found.begin(), found.end());
  if (found.back() - found.front() <= kSettledNs) delay_ = found[found.size() / 2];
  return delay_;
}

std::optional<int64_t> LoopbackAlignment::Estimate() const {
  const int64_t lags = search_.maxLagBins;
  // The newest bins wait until the player's record surely reaches past them
  // by the whole search.
  const int64_t usable = static_cast<int64_t>(captured_.size()) - lags - 1;
  const int64_t count = std::min(kWindowNs / search_.binNs, usable);
  if (count < kShortestWindowNs / search_.binNs) return std::nullopt;
  const int64_t first = usable - count;
  const std::vector<float> captured(captured_.begin() + first, captured_.begin() + usable);
  std::vector<float> played(static_cast<size_t>(count + 2 * lags));
  const int64_t playedFromNs = (firstBin_ + first - lags) * search_.binNs;
  if (played_(playedFromNs, search_.binNs, static_cast<int32_t>(played.size()), played.data()) !=
      static_cast<int32_t>(played.size())) {
    return std::nullopt;
  }
  return EstimateLoopbackDelay(played, captured, search_);
}

}  // namespace omvia
