// When a recorded picture is stamped. A picture is written as soon as the
// frame pipeline has drawn it, but its sound is heard only when the picture
// is due; the time between the two (the lead) varies from picture to picture
// with the time each takes to arrive and be drawn. Stamping every picture at
// its due time less the lead averaged over the last seconds keeps it exactly
// as far from its sound as every other picture (the sound is moved back by
// the same average, sound_pump.h), while the recording still runs in step
// with the clock.
//
// A lead that changes at once by much (the sound's path changed) starts a
// new average once a few pictures in a row show it: the pictures held up by
// a busy machine and handed on together show it for one or two. The first
// due time the sender's reports time after guessed ones starts a new average
// at once: the guesses' average says nothing about it. A new average weighs
// its pictures alike until it spans the usual number, so one picture that
// arrived late does not set it.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "pipeline/frame_due.h"

namespace omvia {

class PictureLead {
 public:
  // The monotonic time to stamp a picture written at `nowNs` with, due at
  // `due` (0: not known, the picture is stamped as written).
  int64_t PictureTime(int64_t nowNs, FrameDue due);
  // The averaged lead (0 before any picture with a due time).
  int64_t Lead() const { return lead_ ? std::llround(*lead_) : 0; }

 private:
  std::optional<double> lead_;
  bool guessed_ = false;  // the average rests on guessed due times
  int pictures_ = 0;  // in the average since it started
  int apart_ = 0;     // pictures in a row as far from the average as a jump
};

}  // namespace omvia
