// Follows, while a recording runs, how much later the loopback capture
// stamps the output's sound than the player meant it to be heard
// (loopback_delay.h): the captured loudness is kept for the last seconds and
// compared with what the player reports it played, a second at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "pipeline/frame_sink.h"
#include "recorder/loopback_delay.h"

namespace omvia {

class LoopbackAlignment {
 public:
  // `played`: the player's record (null: no estimate is ever made).
  explicit LoopbackAlignment(OmviaPlayedLoudnessFn played) : played_(played) {}

  // Whether delays are looked for at all (the player's record is there).
  bool Searches() const { return played_ != nullptr; }
  // `frames` captured frames of `channels` interleaved floats at `rate`, the
  // first stamped `monotonicNs`.
  void AddCaptured(int64_t monotonicNs, const float* samples, int channels, int64_t frames, int rate);
  // Compares the last seconds again once `nowNs` (monotonic) is far enough
  // past the last comparison. The delay once the last comparisons all found
  // the same (their median), the last such while the phones are silent or
  // the delay changes; none before.
  std::optional<int64_t> Delay(int64_t nowNs);
  // Before any delay has settled, what the last comparison that found one
  // found: an answer for sound that cannot wait for the settled one. In an
  // output's first seconds the delay drifts, and the last comparison covers
  // the sound captured a second ago best. None otherwise.
  std::optional<int64_t> UnsettledDelay() const { return delay_ ? std::nullopt : lastFound_; }

 private:
  std::optional<int64_t> Estimate() const;

  const OmviaPlayedLoudnessFn played_;
  const LoopbackDelaySearch search_;
  std::deque<float> captured_;  // mean squares of consecutive bins
  int64_t firstBin_ = 0;        // monotonic bin of captured_.front()
  int64_t nextEstimateNs_ = 0;
  std::deque<std::optional<int64_t>> recent_;  // the last comparisons' estimates
  std::optional<int64_t> delay_;
  std::optional<int64_t> lastFound_;
};

}  // namespace omvia
