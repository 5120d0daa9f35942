// The preview picture the UI engine reads: RGBA, rows tightly packed. The
// engine holds the preview lock from Acquire until Release (on whatever thread
// reads textures), so the worker's next update waits for the engine's copy.
// Shared between the pipeline and the texture callback, so a reader still
// inside the callback stays safe while the plug-in goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <semaphore>
#include <vector>

#include "imaging/image.h"

namespace omvia {

class PreviewBuffer {
 public:
  // Stores the RGBA form of `image`, then calls the frame-available callback
  // (without the lock).
  void Store(const Image& image);
  void SetFrameAvailableCallback(std::function<void()> callback);
  // Drops the callback and the picture.
  void Clear();

  // True with the lock held and the picture's bytes and size filled in; false
  // (lock released) when there is no picture yet.
  bool Acquire(const uint8_t*& pixels, int32_t& width, int32_t& height);
  void Release();

 private:
  // Released by whichever thread holds it, hence a semaphore and not a mutex.
  std::binary_semaphore lock_{1};
  std::vector<uint8_t> rgba_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::function<void()> frameAvailable_;
};

}  // namespace omvia
