// The sinks installed through OmviaSetFrameSink, keyed by texture id, and the
// latest frame of every id: a sink installed later gets that frame at once,
// and a frame is converted to BGRA only when a sink takes it.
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
  bool presentationGuessed = false;  // the due time is not yet timed by the sender's reports
};

// A picture for the sinks, converted to BGRA on demand.
class SinkFrame {
 public:
  virtual ~SinkFrame() = default;
  virtual const BgraView& bgra() const = 0;
};

class FrameSinkRegistry {
 public:
  static FrameSinkRegistry& instance();
  // The presentation time of the frame whose delivery runs on this thread
  // (OmviaFramePresentationTime); 0 outside a delivery.
  static int64_t presentationTimeOfDelivery();
  // Whether that presentation time is only a guess
  // (OmviaFramePresentationTimeGuessed); false outside a delivery.
  static bool presentationGuessedOfDelivery();

  // Null callback removes; returns once no call for that id is in flight.
  // Installing a sink hands it the id's latest frame, if any, on the calling
  // thread before returning.
  void set(int64_t textureId, OmviaFrameSinkCallback callback, void* context);
  // Keeps `frame` as the id's latest and calls the id's sink, if any, on the
  // calling thread.
  void deliver(int64_t textureId, std::shared_ptr<const SinkFrame> frame);
  // Drops the id's latest frame (its renderer no longer shows that picture).
  void forget(int64_t textureId);

 private:
  struct Slot {
    std::mutex callMutex;  // held for the duration of a call
    OmviaFrameSinkCallback callback = nullptr;
    void* context = nullptr;
  };
  static void call(int64_t textureId, Slot& slot, const SinkFrame& frame);

  std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<Slot>> slots_;
  std::map<int64_t, std::shared_ptr<const SinkFrame>> latest_;
};

}  // namespace omvia_webrtc
