// The installed segmenter, guarded by the segmenter lock: a run and a swap
// never overlap, so a load waits for a running inference to end.
#pragma once

#include <memory>
#include <mutex>

#include "segmentation/segmenter.h"

namespace omvia {

class SegmenterSlot {
 public:
  // False without a segmenter or when its run fails.
  bool Run(const Image& frame, Gray& mask);
  // Installs `segmenter`; the previous one is destroyed after the swap.
  void Replace(std::unique_ptr<Segmenter> segmenter);
  bool Installed();

 private:
  std::mutex lock_;
  std::unique_ptr<Segmenter> segmenter_;
};

}  // namespace omvia
