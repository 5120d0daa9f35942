// Sender exports backed by the PipeWire video source node.
#include "pipewire_camera.h"
#include "sender_exports.h"

namespace {
constexpr int32_t kUnavailable = static_cast<int32_t>(0x80004005u);  // E_FAIL
}  // namespace

OMVIA_DEFINE_SENDER_EXPORTS(omvia::PipeWireCamera)

extern "C" {

// On Linux the node needs no installation: the camera counts as registered
// whenever a PipeWire daemon is there to publish it.
int32_t OmviaCameraRegister(bool install) {
  if (!install) return 0;
  return omvia::PipeWireCamera::CanPublish() ? 0 : kUnavailable;
}

bool OmviaCameraIsRegistered(void) { return omvia::PipeWireCamera::CanPublish(); }

}  // extern "C"
