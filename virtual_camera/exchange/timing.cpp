/*
 * Turns waits given in seconds into whole-millisecond sleeps, and paces pictures against the
 * performance counter by moving a timer's start forward one interval at a time.
 */
#include "timing.h"

#include <algorithm>
#include <cmath>

#include "platform.h"

namespace omvia {

void PreciseSleep(double seconds) {
  if (!(seconds > 0.0)) return;
  const double ms = std::max(1.0, std::round(seconds * 1000.0));
  SleepMilliseconds(static_cast<uint32_t>(std::min(ms, 4294967295.0)));
}

IntervalTimer::IntervalTimer() : start_(PerformanceCounter()), frequency_(PerformanceFrequency()) {}

void IntervalTimer::Reset() { start_ = PerformanceCounter(); }

float IntervalTimer::ElapsedSeconds() const {
  return static_cast<float>(static_cast<double>(PerformanceCounter() - start_) / static_cast<double>(frequency_));
}

void IntervalTimer::Advance(double seconds) {
  start_ += static_cast<int64_t>(std::llround(static_cast<double>(frequency_) * seconds));
}

void FramePacer::WaitForSlot(float frameRate, uint64_t picturesSoFar) {
  if (!(frameRate > 0.0f)) return;
  if (picturesSoFar == 0) {
    timer_.Reset();
    return;
  }
  const double elapsed = timer_.ElapsedSeconds();
  const double interval = 1.0 / frameRate;
  if (elapsed < interval) PreciseSleep(interval - elapsed);
  // Uses the time measured before the sleep. At 25 pictures a second the interval is 40 ms: after
  // 50 ms the start moves 40 ms, so the next picture is due 30 ms later; from 60 ms on the cadence
  // restarts.
  if (elapsed < 1.5 * interval) {
    timer_.Advance(interval);
  } else {
    timer_.Reset();
  }
}

}  // namespace omvia
