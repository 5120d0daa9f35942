// One decoded BGRA video frame, mapped for reading for as long as it lives.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>

#include "frame_sink_registry.h"

namespace omvia_webrtc {

class DecodedFrame {
 public:
  // Null when the sample carries no mappable BGRA picture. `presentationNs`:
  // when the picture is due (presentation_time.h), 0 when not known.
  static std::shared_ptr<const DecodedFrame> fromSample(GstSample* sample, int rotation, int64_t presentationNs = 0);
  ~DecodedFrame();
  DecodedFrame(const DecodedFrame&) = delete;
  DecodedFrame& operator=(const DecodedFrame&) = delete;

  const BgraView& view() const { return view_; }

 private:
  DecodedFrame() = default;
  GstSample* sample_ = nullptr;
  GstVideoFrame frame_{};
  BgraView view_;
};

}  // namespace omvia_webrtc
