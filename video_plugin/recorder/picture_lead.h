// When a recorded picture is stamped. A picture is written as soon as the
// frame pipeline has drawn it, but its sound is heard only when the picture
// is due; the time between the two (the lead) varies from picture to picture
// with the time each takes to arrive and be drawn. Stamping every picture at
// its due time less the lead averaged over the last seconds keeps it exactly
// as far from its sound as every other picture (the sound is moved back by
// the same average, sound_pump.h), while the recording still runs in step
// with the clock. A lead that changes at once by much (the sender's clock
// just became known, the sound's path changed) is taken over at once.
#pragma once

#include <cstdint>
#include <optional>

namespace omvia {

class PictureLead {
 public:
  // The monotonic time to stamp a picture written at `nowNs` with, due at
  // `dueNs` (0: not known, the picture is stamped as written).
  int64_t PictureTime(int64_t nowNs, int64_t dueNs);
  // The averaged lead (0 before any picture with a due time).
  int64_t Lead() const { return lead_ ? static_cast<int64_t>(*lead_) : 0; }

 private:
  std::optional<double> lead_;
};

}  // namespace omvia
