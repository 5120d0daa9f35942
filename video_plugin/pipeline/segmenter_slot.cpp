#include "pipeline/segmenter_slot.h"

namespace omvia {

bool SegmenterSlot::Run(const Image& frame, Gray& mask) {
  std::lock_guard guard(lock_);
  return segmenter_ && segmenter_->Run(frame, mask);
}

void SegmenterSlot::Replace(std::unique_ptr<Segmenter> segmenter) {
  {
    std::lock_guard guard(lock_);
    segmenter_.swap(segmenter);
  }
  // `segmenter` now holds the old one, destroyed here without the lock.
}

bool SegmenterSlot::Installed() {
  std::lock_guard guard(lock_);
  return segmenter_ != nullptr;
}

}  // namespace omvia
