/*
 * Queues stamped sound blocks and times the oldest: callers Add blocks, ask Next until it gives a
 * time, then pass that time to Take, whose end mark limits the block after it.
 */
#include "recorder/capture_stamps.h"

#include <algorithm>

namespace omvia {

void CaptureStamps::Add(int64_t stampNs, int64_t frames, bool discontinuous) {
  blocks_.push_back({stampNs, std::max<int64_t>(0, frames), discontinuous});
}

std::optional<int64_t> CaptureStamps::Next(int64_t nowNs) const {
  if (blocks_.empty()) return std::nullopt;
  const Block& first = blocks_.front();
  if (nextEndNs_ && first.stampNs < *nextEndNs_) return first.stampNs;
  const bool gap = !nextEndNs_ || first.discontinuous || first.stampNs > *nextEndNs_ + jitterNs_;
  if (gap && first.stampNs > nowNs - waitNs_) return std::nullopt;
  int64_t time = first.stampNs;
  int64_t between = first.frames;  // samples from the first block's start to the next one's
  // With the last end at 100 ms, 10 ms blocks stamped 130, 131 and 132 ms give bounds of 130, 121
  // and 112, so the first is placed at 112.
  for (auto later = blocks_.begin() + 1; later != blocks_.end() && !later->discontinuous; ++later) {
    time = std::min(time, later->stampNs - DurationNs(between));
    between += later->frames;
  }
  return nextEndNs_ ? std::max(time, *nextEndNs_) : time;
}

void CaptureStamps::Take(int64_t timeNs) {
  if (blocks_.empty()) return;
  nextEndNs_ = timeNs + DurationNs(blocks_.front().frames);
  blocks_.pop_front();
}

}  // namespace omvia
