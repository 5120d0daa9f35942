// One decoded video frame in the decoder's own I420 layout, mapped for
// reading for as long as it lives. Nothing is converted until a reader asks:
// a frame nobody shows costs no colour conversion.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "frame_sink_registry.h"
#include "presentation_time.h"

namespace omvia_webrtc {

class DecodedFrame final : public SinkFrame {
 public:
  // Null when the sample carries no mappable I420 picture. `presentation`:
  // when the picture is due (presentation_time.h).
  static std::shared_ptr<const DecodedFrame> fromSample(GstSample* sample, int rotation,
                                                        PresentationTime presentation = {});
  ~DecodedFrame() override;
  DecodedFrame(const DecodedFrame&) = delete;
  DecodedFrame& operator=(const DecodedFrame&) = delete;

  int width() const { return GST_VIDEO_FRAME_WIDTH(&frame_); }
  int height() const { return GST_VIDEO_FRAME_HEIGHT(&frame_); }
  int rotation() const { return rotation_; }
  // The picture as BGRA, converted on the first call; any thread.
  const BgraView& bgra() const override;
  // Writes the picture as RGBA, rows of width * 4 bytes without gaps.
  void toRgba(uint8_t* rgba) const;

 private:
  DecodedFrame() = default;
  GstSample* sample_ = nullptr;
  GstVideoFrame frame_{};
  int rotation_ = 0;
  PresentationTime presentation_;
  mutable std::once_flag converted_;
  mutable std::vector<uint8_t> bgra_;
  mutable BgraView view_;
};

}  // namespace omvia_webrtc
