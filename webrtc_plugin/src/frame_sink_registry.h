// The sinks installed through OmviaSetFrameSink, keyed by texture id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "webrtc_plugin/frame_sink.h"

namespace omvia_webrtc {

struct BgraView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t rotation = 0;
  int64_t presentationNs = 0;  // steady-clock ns when the picture is due; 0 = not known
};

class FrameSinkRegistry {
 public:
  static FrameSinkRegistry& instance();
  // The presentation time of the frame being delivered on this thread; 0
  // outside a delivery.
  static int64_t presentationTimeOfDelivery();

  // Null callback removes; returns once no call for that id is in flight.
  void set(int64_t textureId, OmviaFrameSinkCallback callback, void* context);
  // Calls the sink of the id, if any, on the calling thread; during the call
  // OmviaFramePresentationTime answers the frame's presentation time.
  void deliver(int64_t textureId, const BgraView& frame);

 private:
  struct Slot {
    std::mutex callMutex;  // held for the duration of a call
    OmviaFrameSinkCallback callback = nullptr;
    void* context = nullptr;
  };
  std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<Slot>> slots_;
};

}  // namespace omvia_webrtc
