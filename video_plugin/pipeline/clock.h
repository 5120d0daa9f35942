// The pipeline's time base: a monotonic clock in nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace omvia {

inline int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace omvia
