// The virtual camera hand-off, guarded by the virtual camera lock: start and
// stop from the channel, the restart on a size change, frames from the worker
// and the statistics read are serialised here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pipeline/outputs.h"

namespace omvia {

struct VirtualCameraStatus {
  bool loaded = false;
  bool registered = false;
  bool running = false;
  bool connected = false;
  std::string dllPath;
};

class CameraOutput {
 public:
  explicit CameraOutput(std::unique_ptr<VirtualCamera> client);
  ~CameraOutput();

  // Loads, registers when needed and starts the camera at width x height.
  bool Start(int32_t width, int32_t height, std::string& message);
  void Stop();
  // After a size change: restarts a wanted, running camera of another size.
  void FollowSize(int32_t width, int32_t height);
  void SendFrame(const Image& frame);
  bool HasCamera();
  bool Connected();
  // Asking for the status loads the library.
  VirtualCameraStatus Status();
  int32_t Register(bool install);

 private:
  std::mutex lock_;
  std::unique_ptr<VirtualCamera> client_;  // null when no client is built in
  bool wanted_ = false;
};

}  // namespace omvia
