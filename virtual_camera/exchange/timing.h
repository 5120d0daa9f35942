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

}  // namespace omvia
