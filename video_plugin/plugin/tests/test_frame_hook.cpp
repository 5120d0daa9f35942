// Test fixture standing in for the WebRTC module: keeps the installed frame
// sinks by texture id and lets a test deliver frames through them. Removing a
// sink waits for a delivery in progress, as the real module must.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "pipeline/frame_sink.h"

namespace {
std::mutex sinksLock;
std::map<int64_t, std::pair<OmviaFrameSinkCallback, void*>> sinks;
}  // namespace

extern "C" __attribute__((visibility("default"))) void OmviaSetFrameSink(int64_t textureId,
                                                                          OmviaFrameSinkCallback callback,
                                                                          void* context) {
  std::lock_guard guard(sinksLock);
  if (callback) {
    sinks[textureId] = {callback, context};
  } else {
    sinks.erase(textureId);
  }
}

// True when a sink was installed for the id and received the frame.
extern "C" __attribute__((visibility("default"))) bool OmviaTestHookDeliver(int64_t textureId, const uint8_t* pixels,
                                                                             int32_t width, int32_t height,
                                                                             int32_t stride, int32_t rotation) {
  std::lock_guard guard(sinksLock);
  auto it = sinks.find(textureId);
  if (it == sinks.end()) return false;
  it->second.first(it->second.second, textureId, pixels, width, height, stride, rotation);
  return true;
}

extern "C" __attribute__((visibility("default"))) int OmviaTestHookSinkCount() {
  std::lock_guard guard(sinksLock);
  return static_cast<int>(sinks.size());
}
