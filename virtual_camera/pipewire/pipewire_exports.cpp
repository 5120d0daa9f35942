// Sender exports backed by the PipeWire video source node.
#include <mutex>

#include "live_slot.h"
#include "omvia_camera/omvia_camera.h"
#include "pipewire_camera.h"

namespace {
omvia::LiveSlot<omvia::PipeWireCamera> liveCamera;

omvia::PipeWireCamera* Live(OmviaCamHandle handle) {
  return liveCamera.Holds(handle) ? static_cast<omvia::PipeWireCamera*>(handle) : nullptr;
}

constexpr int32_t kUnavailable = static_cast<int32_t>(0x80004005u);  // E_FAIL
}  // namespace

extern "C" {

OmviaCamHandle OmviaCamCreate(int width, int height, float frameRate) {
  // One creation at a time, so a second caller never publishes a second node.
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  if (liveCamera.Occupied()) return nullptr;
  auto camera = omvia::PipeWireCamera::Create(width, height, frameRate);
  if (!camera || !liveCamera.Claim(camera.get())) return nullptr;
  return camera.release();
}

void OmviaCamDelete(OmviaCamHandle handle) {
  auto* camera = static_cast<omvia::PipeWireCamera*>(handle);
  if (liveCamera.Release(camera)) delete camera;
}

void OmviaCamSendFrame(OmviaCamHandle handle, const uint8_t* picture) {
  if (auto* camera = Live(handle)) camera->SendFrame(picture);
}

bool OmviaCamIsConnected(OmviaCamHandle handle) {
  auto* camera = Live(handle);
  return camera && camera->IsConnected();
}

bool OmviaCamWaitForConnection(OmviaCamHandle handle, float timeoutSeconds) {
  auto* camera = Live(handle);
  return camera && camera->WaitForConnection(timeoutSeconds);
}

// On Linux the node needs no installation: the camera counts as registered
// whenever a PipeWire daemon is there to publish it.
int32_t OmviaCameraRegister(bool install) {
  if (!install) return 0;
  return omvia::PipeWireCamera::CanPublish() ? 0 : kUnavailable;
}

bool OmviaCameraIsRegistered(void) { return omvia::PipeWireCamera::CanPublish(); }

}  // extern "C"
