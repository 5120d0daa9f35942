#include "frame_sink_registry.h"

namespace omvia_webrtc {

FrameSinkRegistry& FrameSinkRegistry::instance() {
  static FrameSinkRegistry registry;
  return registry;
}

void FrameSinkRegistry::set(int64_t textureId, OmviaFrameSinkCallback callback, void* context) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(textureId);
    if (callback == nullptr) {
      if (it == slots_.end()) return;
      slot = it->second;
      slots_.erase(it);
    } else {
      if (it == slots_.end()) it = slots_.emplace(textureId, std::make_shared<Slot>()).first;
      slot = it->second;
    }
  }
  // Taking the call mutex waits for a delivery in progress on this slot.
  std::lock_guard call(slot->callMutex);
  slot->callback = callback;
  slot->context = callback ? context : nullptr;
}

void FrameSinkRegistry::deliver(int64_t textureId, const BgraView& frame) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(textureId);
    if (it == slots_.end()) return;
    slot = it->second;
  }
  std::lock_guard call(slot->callMutex);
  if (slot->callback == nullptr) return;  // removed while we waited
  slot->callback(slot->context, textureId, frame.pixels, frame.width, frame.height, frame.stride, frame.rotation);
}

}  // namespace omvia_webrtc

extern "C" void OmviaSetFrameSink(int64_t textureId, OmviaFrameSinkCallback callback, void* context) {
  omvia_webrtc::FrameSinkRegistry::instance().set(textureId, callback, context);
}
