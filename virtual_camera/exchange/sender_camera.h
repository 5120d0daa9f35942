// The producing side of the frame exchange: owns the shared area, writes
// pictures into it, beats its heartbeat and watches the receivers' one.
#pragma once

#include <cstdint>
#include <memory>

#include "exchange_settings.h"
#include "platform.h"
#include "timing.h"
#include "watchdog.h"

namespace omvia {

class SenderCamera {
 public:
  // Null when the format is not acceptable or the area already exists (another
  // sender is alive, or a receiver still holds the area of an earlier one).
  static std::unique_ptr<SenderCamera> Create(int width, int height, float frameRate,
                                              const ExchangeSettings& settings = {});
  // Marks the area inactive and stops the heartbeat and monitor.
  ~SenderCamera();

  // Copies one picture of width x height x 3 bytes, pacing to the frame rate.
  void SendFrame(const uint8_t* picture);
  bool IsConnected();
  // Polls every millisecond; timeout <= 0 waits without limit.
  bool WaitForConnection(float timeoutSeconds);

 private:
  SenderCamera(std::unique_ptr<NamedMutex> mutex, std::unique_ptr<SharedArea> area, const ExchangeSettings& settings);

  std::unique_ptr<NamedMutex> mutex_;
  std::unique_ptr<SharedArea> area_;
  ExchangeSettings settings_;
  std::unique_ptr<Watchdog> heartbeat_;
  std::unique_ptr<Watchdog> monitor_;
  FramePacer pacing_;
};

}  // namespace omvia
