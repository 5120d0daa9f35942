// The lead each recorded picture was stamped with (picture_lead.h), by the
// moment it was due. The sound heard at a moment goes on the track that
// picture's lead before it, so picture and sound stay together however the
// lead changes meanwhile: in a stream's first seconds it can fall by
// hundreds of milliseconds while the sound output settles, and the sound
// captured then reaches the recorder a lead later than its picture did.
// Pictures are added on the frame pipeline's thread, looked up on the sound
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace omvia {

class LeadHistory {
 public:
  // A picture due at `dueNs` (monotonic) stamped `leadNs` before it.
  void Add(int64_t dueNs, int64_t leadNs);
  // The lead of the sound heard at `heardNs`: between the pictures due just
  // before and after it, in proportion; the nearest one's up to a frame or
  // two beyond the pictures kept; none further away or before any picture.
  std::optional<int64_t> At(int64_t heardNs) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<int64_t, int64_t>> leads_;  // (due, lead) in the order written
};

}  // namespace omvia
