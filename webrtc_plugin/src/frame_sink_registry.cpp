/*
 * Passes frames to C callbacks chosen by texture id, on the thread that delivers or installs.
 * `mutex_` guards the two maps and is released before a slot's `callMutex` is taken, so a slow
 * sink holds up only its own id. During a call the frame's timing sits in thread-local variables,
 * where the exported C functions read it.
 */
#include "frame_sink_registry.h"

namespace omvia_webrtc {

namespace {
// The presentation time of the frame whose delivery runs on this thread.
thread_local int64_t deliveringPresentationNs = 0;
thread_local bool deliveringPresentationGuessed = false;
}  // namespace

FrameSinkRegistry& FrameSinkRegistry::instance() {
  static FrameSinkRegistry registry;
  return registry;
}

void FrameSinkRegistry::call(int64_t textureId, Slot& slot, const SinkFrame& frame) {
  if (slot.callback == nullptr) return;  // removed while we waited
  const BgraView& view = frame.bgra();
  deliveringPresentationNs = view.presentationNs;
  deliveringPresentationGuessed = view.presentationGuessed;
  slot.callback(slot.context, textureId, view.pixels, view.width, view.height, view.stride, view.rotation);
  deliveringPresentationNs = 0;
  deliveringPresentationGuessed = false;
}

int64_t FrameSinkRegistry::presentationTimeOfDelivery() { return deliveringPresentationNs; }

bool FrameSinkRegistry::presentationGuessedOfDelivery() { return deliveringPresentationGuessed; }

// Must not be called for an id from inside that id's own callback: the thread would wait for the
// `callMutex` it already holds.
void FrameSinkRegistry::set(int64_t textureId, OmviaFrameSinkCallback callback, void* context) {
  std::shared_ptr<Slot> slot;
  std::shared_ptr<const SinkFrame> latest;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(textureId);
    if (callback == nullptr) {
      if (it == slots_.end()) return;
      // A delivery may have copied this pointer before the erase; shared ownership lets it find a
      // null callback rather than a freed slot.
      slot = it->second;
      slots_.erase(it);
    } else {
      // Replacing a sink keeps its slot, so the swap waits on the same mutex the old callback runs
      // under.
      if (it == slots_.end()) it = slots_.emplace(textureId, std::make_shared<Slot>()).first;
      slot = it->second;
      if (auto frame = latest_.find(textureId); frame != latest_.end()) latest = frame->second;
    }
  }
  // Taking the call mutex waits for a delivery in progress on this slot.
  std::lock_guard call(slot->callMutex);
  slot->callback = callback;
  slot->context = callback ? context : nullptr;
  if (latest) FrameSinkRegistry::call(textureId, *slot, *latest);
}

void FrameSinkRegistry::deliver(int64_t textureId, std::shared_ptr<const SinkFrame> frame) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    latest_[textureId] = frame;
    auto it = slots_.find(textureId);
    if (it == slots_.end()) return;
    slot = it->second;
  }
  std::lock_guard call(slot->callMutex);
  FrameSinkRegistry::call(textureId, *slot, *frame);
}

// Leaves the slot alone: an installed sink stays and gets the id's next delivered frame.
void FrameSinkRegistry::forget(int64_t textureId) {
  std::shared_ptr<const SinkFrame> dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  if (auto it = latest_.find(textureId); it != latest_.end()) {
    dropped = std::move(it->second);
    latest_.erase(it);
  }
}

}  // namespace omvia_webrtc

extern "C" void OmviaSetFrameSink(int64_t textureId, OmviaFrameSinkCallback callback, void* context) {
  omvia_webrtc::FrameSinkRegistry::instance().set(textureId, callback, context);
}

// Meant to be called within the callback, on its thread; another thread reads its own copy,
// normally 0.
extern "C" int64_t OmviaFramePresentationTime() { return omvia_webrtc::FrameSinkRegistry::presentationTimeOfDelivery(); }

extern "C" int32_t OmviaFramePresentationTimeGuessed() {
  return omvia_webrtc::FrameSinkRegistry::presentationGuessedOfDelivery() ? 1 : 0;
}
