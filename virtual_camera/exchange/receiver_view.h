// The consuming side of the frame exchange: opens the sender's area, checks its
// header, beats the receiver heartbeat, watches the sender's and copies
// pictures out into bottom-up 24-bit bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "exchange_settings.h"
#include "platform.h"
#include "watchdog.h"

namespace omvia {

class ReceiverView {
 public:
  // Null when there is no area or its header does not validate.
  static std::unique_ptr<ReceiverView> Open(const ExchangeSettings& settings = {});
  ~ReceiverView();

  bool IsActive();
  int Width() const { return width_; }
  int Height() const { return height_; }
  float FrameRate() const { return frameRate_; }

  // False when the sender is gone (inactive or silent); true when a picture newer
  // than lastCounter exists or, with timeout > 0, when the timeout passed.
  bool WaitForNewFrame(uint64_t lastCounter, double timeoutSeconds);

  // Copies the picture into a bottom-up bitmap of BitmapStride(width) x height
  // bytes (padding left untouched) and returns the frame counter; 0 when the
  // destination is too small.
  uint64_t ReadBitmap(uint8_t* bitmap, size_t bitmapSize);

 private:
  ReceiverView(std::unique_ptr<NamedMutex> mutex, std::unique_ptr<SharedArea> area, const ExchangeSettings& settings);

  std::unique_ptr<NamedMutex> mutex_;
  std::unique_ptr<SharedArea> area_;
  int width_ = 0;
  int height_ = 0;
  float frameRate_ = 0;
  std::unique_ptr<Watchdog> monitor_;
  std::unique_ptr<Watchdog> heartbeat_;
};

}  // namespace omvia
