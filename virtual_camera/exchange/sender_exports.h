// The sender exports over whichever camera object a platform provides: one
// live camera per process, and every handle checked against it.
#pragma once

#include <mutex>

#include "live_slot.h"
#include "omvia_camera/omvia_camera.h"

namespace omvia {

// Static front for the C exports: calls go through one slot, which belongs to the Camera type the
// template is instantiated with. Ownership passes to the caller's handle in Create and comes back
// in Delete.
template <typename Camera>
class SenderExports {
 public:
  static OmviaCamHandle Create(int width, int height, float frameRate) {
    // One creation at a time, so a second caller never makes a second camera.
    std::lock_guard<std::mutex> lock(creating_);
    // Refuses early, before Camera::Create has any effect.
    if (live_.Occupied()) return nullptr;
    auto camera = Camera::Create(width, height, frameRate);
    // If the claim fails, the unique_ptr still owns the object and destroys it on return;
    // ownership is given up only once the slot holds it.
    if (!camera || !live_.Claim(camera.get())) return nullptr;
    return camera.release();
  }
  static void Delete(OmviaCamHandle handle) {
    auto* camera = static_cast<Camera*>(handle);
    // The slot is emptied before the object is destroyed, so calls that check the handle from then
    // on are turned away. Of two Deletes racing on one handle, only one wins the exchange and
    // deletes.
    if (live_.Release(camera)) delete camera;
  }
  static void SendFrame(OmviaCamHandle handle, const uint8_t* picture) {
    // A handle that is not in the slot makes this a silent no-op; the two queries below answer
    // false.
    if (auto* camera = Live(handle)) camera->SendFrame(picture);
  }
  static bool IsConnected(OmviaCamHandle handle) {
    auto* camera = Live(handle);
    return camera && camera->IsConnected();
  }
  static bool WaitForConnection(OmviaCamHandle handle, float timeoutSeconds) {
    auto* camera = Live(handle);
    return camera && camera->WaitForConnection(timeoutSeconds);
  }

 private:
  // Compares the address without dereferencing it, so an unknown or null handle yields null.
  static Camera* Live(OmviaCamHandle handle) { return live_.Holds(handle) ? static_cast<Camera*>(handle) : nullptr; }
  static inline LiveSlot<Camera> live_;
  static inline std::mutex creating_;
};

}  // namespace omvia

// Defines the five sender exports of the library over `Camera`.
#define OMVIA_DEFINE_SENDER_EXPORTS(Camera)                                                            \
  extern "C" {                                                                                          \
  OmviaCamHandle OmviaCamCreate(int width, int height, float frameRate) {                               \
    return omvia::SenderExports<Camera>::Create(width, height, frameRate);                              \
  }                                                                                                     \
  void OmviaCamDelete(OmviaCamHandle handle) { omvia::SenderExports<Camera>::Delete(handle); }          \
  void OmviaCamSendFrame(OmviaCamHandle handle, const uint8_t* picture) {                               \
    omvia::SenderExports<Camera>::SendFrame(handle, picture);                                           \
  }                                                                                                     \
  bool OmviaCamIsConnected(OmviaCamHandle handle) { return omvia::SenderExports<Camera>::IsConnected(handle); } \
  bool OmviaCamWaitForConnection(OmviaCamHandle handle, float timeoutSeconds) {                         \
    return omvia::SenderExports<Camera>::WaitForConnection(handle, timeoutSeconds);                     \
  }                                                                                                     \
  }
