// Sender exports backed by the shared-memory frame exchange.
#include <memory>

#include "live_slot.h"
#include "omvia_camera/omvia_camera.h"
#include "sender_camera.h"

namespace {
omvia::LiveSlot<omvia::SenderCamera> liveCamera;

omvia::SenderCamera* Live(OmviaCamHandle handle) {
  return liveCamera.Holds(handle) ? static_cast<omvia::SenderCamera*>(handle) : nullptr;
}
}  // namespace

extern "C" {

OmviaCamHandle OmviaCamCreate(int width, int height, float frameRate) {
  auto camera = omvia::SenderCamera::Create(width, height, frameRate);
  if (!camera || !liveCamera.Claim(camera.get())) return nullptr;
  return camera.release();
}

void OmviaCamDelete(OmviaCamHandle handle) {
  auto* camera = static_cast<omvia::SenderCamera*>(handle);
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

}  // extern "C"
