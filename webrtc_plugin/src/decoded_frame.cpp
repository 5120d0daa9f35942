#include "decoded_frame.h"

namespace omvia_webrtc {

std::shared_ptr<const DecodedFrame> DecodedFrame::fromSample(GstSample* sample, int rotation, int64_t presentationNs) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA) {
    return nullptr;
  }
  std::shared_ptr<DecodedFrame> frame(new DecodedFrame());
  if (!gst_video_frame_map(&frame->frame_, &info, buffer, GST_MAP_READ)) return nullptr;
  frame->sample_ = gst_sample_ref(sample);
  frame->view_.pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame->frame_, 0));
  frame->view_.width = GST_VIDEO_FRAME_WIDTH(&frame->frame_);
  frame->view_.height = GST_VIDEO_FRAME_HEIGHT(&frame->frame_);
  frame->view_.stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame->frame_, 0);
  frame->view_.rotation = rotation;
  frame->view_.presentationNs = presentationNs;
  return frame;
}

DecodedFrame::~DecodedFrame() {
  if (sample_ != nullptr) {
    gst_video_frame_unmap(&frame_);
    gst_sample_unref(sample_);
  }
}

}  // namespace omvia_webrtc
