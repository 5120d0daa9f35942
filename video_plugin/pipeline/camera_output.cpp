/*
 * Puts one lock around the client that feeds the virtual camera, so a start, a stop, a resize and
 * a frame from different threads cannot overlap. A successful Start marks the camera as wanted,
 * which FollowSize needs before it will restart it at another size; Stop takes the mark away. A
 * null client is accepted throughout: calls then report failure, return defaults or do nothing.
 */
#include "pipeline/camera_output.h"

#include <cstdio>

namespace omvia {

CameraOutput::CameraOutput(std::unique_ptr<VirtualCamera> client) : client_(std::move(client)) {}

CameraOutput::~CameraOutput() {
  std::lock_guard guard(lock_);
  if (client_) client_->Stop();
}

bool CameraOutput::Start(int32_t width, int32_t height, std::string& message) {
  std::lock_guard guard(lock_);
  if (!client_ || !client_->EnsureLoaded()) {
    message = "OmviaCamera.dll not found next to the app";
    return false;
  }
  if (!client_->IsRegistered()) {
    const int32_t rc = client_->Register(true);
    // The registration is read back as well, so a call that returns 0 but leaves nothing
    // registered still fails here.
    if (rc < 0 || !client_->IsRegistered()) {
      char text[96];
      // Going through uint32_t keeps a negative code to its 32 bits: -1 prints as 0xFFFFFFFF.
      std::snprintf(text, sizeof text, "Omvia Camera registration failed (0x%08lX)",
                    static_cast<unsigned long>(static_cast<uint32_t>(rc)));
      message = text;
      return false;
    }
  }
  if (!client_->Start(width, height)) {
    message = "Omvia Camera is already in use by another Omvia window";
    return false;
  }
  // Reached only after the client has started; a failed Start leaves the flag as it was.
  wanted_ = true;
  return true;
}

void CameraOutput::Stop() {
  std::lock_guard guard(lock_);
  wanted_ = false;
  if (client_) client_->Stop();
}

void CameraOutput::FollowSize(int32_t width, int32_t height) {
  std::lock_guard guard(lock_);
  if (!wanted_ || !client_ || !client_->HasCamera()) return;
  // Output sizes that round to the camera's size keep the running camera.
  if (client_->CameraWidth() == CameraSideFor(width) && client_->CameraHeight() == CameraSideFor(height)) return;
  client_->Stop();
  client_->Start(width, height);
}

void CameraOutput::SendFrame(const Image& frame) {
  std::lock_guard guard(lock_);
  if (client_ && client_->HasCamera()) client_->SendFrame(frame);
}

bool CameraOutput::HasCamera() {
  std::lock_guard guard(lock_);
  return client_ && client_->HasCamera();
}

bool CameraOutput::Connected() {
  std::lock_guard guard(lock_);
  return client_ && client_->HasCamera() && client_->IsConnected();
}

VirtualCameraStatus CameraOutput::Status() {
  std::lock_guard guard(lock_);
  VirtualCameraStatus status;
  if (!client_) return status;
  status.loaded = client_->EnsureLoaded();
  // The library is asked about registration only once it has loaded, just as the connection is
  // asked about only while a camera runs.
  status.registered = status.loaded && client_->IsRegistered();
  status.running = client_->HasCamera();
  status.connected = status.running && client_->IsConnected();
  status.dllPath = client_->LibraryPath();
  return status;
}

int32_t CameraOutput::Register(bool install) {
  std::lock_guard guard(lock_);
  return client_ ? client_->Register(install) : kModuleNotFoundStatus;
}

}  // namespace omvia
