// The latest frame of one attached video track. Shared between the pipeline's
// map and whoever is reading it, so a frame being read survives a detach.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "imaging/image.h"
#include "pipeline/frame_due.h"

namespace omvia {

struct Source {
  std::mutex lock;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // BGRA, width x 4 bytes a row
  int32_t rotation = 0;
  int64_t sequence = 0;     // frames received
  int64_t lastArrival = 0;  // monotonic ns, 0 before the first frame
  FrameDue lastDue;         // when the latest frame is due
  double fps = 0;           // smoothed arrival rate

  // Copies one frame in (row by row from `stride`-spaced rows) and updates the
  // rate. `due`: when the frame is due; 0 = `now`.
  void Store(const uint8_t* data, int32_t w, int32_t h, int32_t stride, int32_t rot, int64_t now, FrameDue due = {});
  // Copies the latest frame into `frame`; false when there is none.
  bool CopyLatest(Image& frame, int32_t& rot);
};

}  // namespace omvia
