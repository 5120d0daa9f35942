// Received bitrate from successive byte counts.
#pragma once

#include <cstdint>
#include <optional>

namespace feedwire {

class BitrateMeter {
 public:
  // Kilobits per second since the previous sample; none for the first sample,
  // when the clock did not advance, or when the count went back (a new
  // connection restarted it).
  std::optional<double> sample(int64_t bytes, int64_t timeMicros);

 private:
  std::optional<int64_t> previousBytes_;
  std::optional<int64_t> previousMicros_;
};

}  // namespace feedwire
