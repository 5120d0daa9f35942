#include "recorder/picture_lead.h"

#include <cmath>

namespace omvia {
namespace {

// Each picture moves the average by this part of its own lead's distance
// from it: about two seconds of pictures at 30 a second.
constexpr double kSmoothing = 1.0 / 64;
// A lead this far from the average replaces it.
constexpr double kJumpNs = 80e6;

}  // namespace

int64_t PictureLead::PictureTime(int64_t nowNs, int64_t dueNs) {
  if (dueNs <= 0) return nowNs;
  const double lead = static_cast<double>(dueNs - nowNs);
  if (!lead_ || std::abs(lead - *lead_) > kJumpNs) {
    lead_ = lead;
  } else {
    *lead_ += (lead - *lead_) * kSmoothing;
  }
  return dueNs - static_cast<int64_t>(std::llround(*lead_));
}

}  // namespace omvia
