/*
 * Computes a bitrate from two successive byte counts, remembering each sample as the base for the
 * next.
 */
#include "bitrate_meter.h"

namespace feedwire {

std::optional<double> BitrateMeter::sample(int64_t bytes, int64_t timeMicros) {
  std::optional<int64_t> lastBytes = previousBytes_;
  std::optional<int64_t> lastMicros = previousMicros_;
  // Stored before the checks, so a restarted count still becomes the next base.
  previousBytes_ = bytes;
  previousMicros_ = timeMicros;
  if (!lastBytes || !lastMicros || timeMicros <= *lastMicros || bytes < *lastBytes) return std::nullopt;
  // 125000 bytes in 1000000 microseconds are 1000000 bits in 1000 milliseconds, so 1000.
  return double(bytes - *lastBytes) * 8.0 / (double(timeMicros - *lastMicros) / 1000.0);
}

}  // namespace feedwire
