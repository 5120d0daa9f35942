// When captured sound was really captured. The loopback stamps each block
// with the moment its thread reads it, less what the sound server says it
// still holds. A thread held up by a busy machine then reads the blocks that
// piled up meanwhile all at once: the first is stamped as late as the thread
// was held up and the rest nearly together, although their samples follow
// each other without a gap. Placed by those stamps, the first block would
// open a gap of silence and the rest would be cut as overlapping it, moving
// what was heard then by the time the thread was held up.
//
// No block is read before its samples are captured, so a stamp is never
// early by more than the stamps' jitter, and a block followed without a gap
// by later ones was captured no later than each of their stamps less the
// samples between them. A block takes the earliest of these bounds among the
// blocks read by then, but not before the end of the block before it. One
// stamped more than the jitter after that end (a gap, or a late read), the
// first one and one marked as following lost sound first wait a moment for
// the blocks read after it. A gap that the later blocks confirm (the capture
// was quiet, or lost sound) stays; blocks after lost sound bound none before
// it. A stamp before the end of the block before stays as it is: the
// capture's clock runs ahead of the pipeline's, which the timeline makes up
// for (sound_timeline.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace omvia {

class CaptureStamps {
 public:
  // `rate` samples a second; `jitterNs`: how far a stamp may be off where
  // its samples follow the block before; `waitNs`: how long after its stamp
  // a block that seems to follow a gap waits for the blocks read after it.
  CaptureStamps(int rate, int64_t jitterNs, int64_t waitNs) : rate_(rate), jitterNs_(jitterNs), waitNs_(waitNs) {}

  // A block of `frames` samples stamped `stampNs` (running time) when it was
  // read; `discontinuous`: the capture lost sound before it.
  void Add(int64_t stampNs, int64_t frames, bool discontinuous);
  // When the oldest block not yet taken was captured, once that is known at
  // running time `nowNs` (no block is waited for past `nowNs`); none while it
  // waits, or when no block is left.
  std::optional<int64_t> Next(int64_t nowNs) const;
  // Takes the oldest block, captured at `timeNs` (what Next gave).
  void Take(int64_t timeNs);
  bool Empty() const { return blocks_.empty(); }

 private:
  struct Block {
    int64_t stampNs;
    int64_t frames;
    bool discontinuous;
  };
  int64_t DurationNs(int64_t frames) const { return frames * 1'000'000'000 / rate_; }

  const int rate_;
  const int64_t jitterNs_;
  const int64_t waitNs_;
  std::deque<Block> blocks_;          // oldest first
  std::optional<int64_t> nextEndNs_;  // where the last block taken ends
};

}  // namespace omvia
