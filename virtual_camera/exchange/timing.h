// Precise sleep and the pacing timer of the frame exchange.
#pragma once

#include <cstdint>

namespace omvia {

// Sleeps round(seconds x 1000) milliseconds, at least 1; nothing for seconds <= 0.
void PreciseSleep(double seconds);

// Elapsed time on the high-resolution counter since the last reset.
class IntervalTimer {
 public:
  IntervalTimer();
  void Reset();
  float ElapsedSeconds() const;
  // Moves the start forward by `seconds`, keeping a steady cadence.
  void Advance(double seconds);

 private:
  int64_t start_;
  int64_t frequency_;
};

// Spaces pictures to a frame rate: waits out the rest of the interval since the
// previous picture, keeps a steady cadence, and restarts the cadence when the
// caller fell behind by half an interval or more. A rate of 0 never waits.
class FramePacer {
 public:
  void Start() { timer_.Reset(); }
  // picturesSoFar: pictures sent before this one.
  void WaitForSlot(float frameRate, uint64_t picturesSoFar);

 private:
  IntervalTimer timer_;
};

}  // namespace omvia
