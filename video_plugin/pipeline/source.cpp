/*
 * Keeps the newest frame under one lock, so a reader gets picture, size and rotation from the same
 * Store.
 */
#include "pipeline/source.h"

#include <cstring>

namespace omvia {

void Source::Store(const uint8_t* data, int32_t w, int32_t h, int32_t stride, int32_t rot, int64_t now,
                   FrameDue due) {
  std::lock_guard guard(lock);
  width = w;
  height = h;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  pixels.resize(rowBytes * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    // Dropping the row padding here lets CopyLatest copy the picture in one block.
    std::memcpy(pixels.data() + rowBytes * y, data + static_cast<ptrdiff_t>(stride) * y, rowBytes);
  }
  rotation = rot;
  if (lastArrival != 0 && now > lastArrival) {
    double rate = 1e9 / static_cast<double>(now - lastArrival);
    // Smooths out jitter: at 30 fps, a gap of 50 ms (20 fps) moves the rate only to 29.
    if (fps != 0) rate = 0.1 * rate + 0.9 * fps;
    fps = rate;
  }
  lastArrival = now;
  lastDue = due.ns > 0 ? due : FrameDue{now, false};
  sequence += 1;
}

bool Source::CopyLatest(Image& frame, int32_t& rot) {
  std::lock_guard guard(lock);
  if (width < 1 || height < 1) return false;
  frame.Resize(width, height);
  std::memcpy(frame.data.data(), pixels.data(), frame.data.size());
  rot = rotation;
  return true;
}

}  // namespace omvia
