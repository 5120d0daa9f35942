// Follows, while a recording runs, how much later the loopback capture
// stamps the output's sound than the player meant it to be heard
// (loopback_delay.h): the captured loudness is kept for the last seconds and
// compared with what the player reports it played, a second at a time, as
// the delay changes with the sound server's own corrections (by a hundred
// milliseconds and more in an output's first seconds).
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

  // `frames` captured frames of `channels` interleaved floats at `rate`, the
  // first stamped `monotonicNs`.
  void AddCaptured(int64_t monotonicNs, const float* samples, int channels, int64_t frames, int rate);
  // Compares the last seconds again once `nowNs` (monotonic) is far enough
  // past the last comparison. The delay once most of the last comparisons
  // found one (their median), the last such while the phones are silent;
  // none before.
  std::optional<int64_t> Delay(int64_t nowNs);
  // The monotonic time up to which the captured sound was compared for the
  // delay Delay() gives; 0 before any.
  int64_t KnownUntilNs() const { return knownUntilNs_; }

 private:
  // The estimate and the end of the sound it compared.
  std::optional<int64_t> Estimate(int64_t& untilNs) const;

  const OmviaPlayedLoudnessFn played_;
  const LoopbackDelaySearch search_;
  std::deque<float> captured_;  // mean squares of consecutive bins
  int64_t firstBin_ = 0;        // monotonic bin of captured_.front()
  int64_t nextEstimateNs_ = 0;
  std::deque<std::optional<int64_t>> recent_;  // the last comparisons' estimates
  std::optional<int64_t> delay_;
  int64_t knownUntilNs_ = 0;
};

}  // namespace omvia
