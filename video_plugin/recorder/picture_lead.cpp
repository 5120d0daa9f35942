#include "recorder/picture_lead.h"

#include <algorithm>
#include <cmath>

namespace omvia {
namespace {

// The average spans about two seconds of pictures at 30 a second: each
// picture moves it by this part of its own lead's distance from it, or by
// more while it spans fewer.
constexpr int kAveraged = 64;
// A lead this far from the average in this many pictures in a row replaces
// it.
constexpr double kJumpNs = 80e6;
constexpr int kJumpPictures = 3;

}  // namespace

int64_t PictureLead::PictureTime(int64_t nowNs, FrameDue due) {
  if (due.ns <= 0) return nowNs;
  const double lead = static_cast<double>(due.ns - nowNs);
  const bool apart = lead_ && std::abs(lead - *lead_) > kJumpNs;
  apart_ = apart ? apart_ + 1 : 0;
  if (!lead_ || apart_ >= kJumpPictures || due.guessed != guessed_) {
    lead_ = lead;
    guessed_ = due.guessed;
    pictures_ = 1;
    apart_ = 0;
  } else if (!apart) {
    pictures_ += 1;
    *lead_ += (lead - *lead_) / std::min(pictures_, kAveraged);
  } else {
    // Not yet known to be a jump: a picture held up goes where its sound is,
    // one of a jump to a longer lead not after it was written, where the
    // sound captured once the jump is taken puts it.
    return std::min(due.ns - Lead(), nowNs);
  }
  return due.ns - Lead();
}

}  // namespace omvia
