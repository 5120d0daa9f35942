// Finds where a level rises: the first value at or above `high` after at
// least `quietCount` values below `low`, with nothing at or above `high` in
// between. Values between the two neither count as quiet nor end the quiet:
// a coded sound starts with a short ramp.
#pragma once

#include <cstddef>

namespace phone_sim {

class RiseDetector {
 public:
  RiseDetector(double low, double high, size_t quietCount) : low_(low), high_(high), quietCount_(quietCount) {}

  // True when this value starts a rise.
  bool feed(double value) {
    if (value >= high_) {
      const bool rise = quiet_ >= quietCount_;
      quiet_ = 0;
      return rise;
    }
    if (value < low_) ++quiet_;
    return false;
  }

 private:
  double low_, high_;
  size_t quietCount_;
  size_t quiet_ = 0;
};

}  // namespace phone_sim
