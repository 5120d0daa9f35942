/*
 * Wraps a decoded I420 sample as a mapped, read-only frame and converts its colours on demand. The
 * frame holds a reference to the sample and unmaps it on destruction. BGRA is converted once and
 * kept for later readers, while RGBA is written afresh into the caller's memory on each call.
 */
#include "decoded_frame.h"

#include <libyuv/convert_argb.h>

namespace omvia_webrtc {

namespace {

// libyuv's coefficients for the frame's colour matrix and range; the "Yvu"
// ones give the other byte order when U and V are swapped.
const libyuv::YuvConstants* coefficients(const GstVideoColorimetry& colorimetry, bool swapped) {
  const bool full = colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  switch (colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
      return full ? (swapped ? &libyuv::kYvuF709Constants : &libyuv::kYuvF709Constants)
                  : (swapped ? &libyuv::kYvuH709Constants : &libyuv::kYuvH709Constants);
    case GST_VIDEO_COLOR_MATRIX_BT2020: return swapped ? &libyuv::kYvu2020Constants : &libyuv::kYuv2020Constants;
    // Other matrices, including an unknown one, are treated as BT.601, in its full-range (JPEG) or
    // limited-range form.
    default:
      return full ? (swapped ? &libyuv::kYvuJPEGConstants : &libyuv::kYuvJPEGConstants)
                  : (swapped ? &libyuv::kYvuI601Constants : &libyuv::kYuvI601Constants);
  }
}

const uint8_t* plane(const GstVideoFrame& frame, int index) {
  return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, index));
}

int stride(const GstVideoFrame& frame, int index) { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, index); }

}  // namespace

std::shared_ptr<const DecodedFrame> DecodedFrame::fromSample(GstSample* sample, int rotation,
                                                            PresentationTime presentation) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) {
    return nullptr;
  }
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<DecodedFrame> frame(new DecodedFrame());
  if (!gst_video_frame_map(&frame->frame_, &info, buffer, GST_MAP_READ)) return nullptr;
  // Set only once mapping has succeeded: the destructor takes a non-null sample_ as the sign that
  // there is a mapping to undo.
  frame->sample_ = gst_sample_ref(sample);
  frame->rotation_ = rotation;
  frame->presentation_ = presentation;
  return frame;
}

DecodedFrame::~DecodedFrame() {
  if (sample_ != nullptr) {
    gst_video_frame_unmap(&frame_);
    gst_sample_unref(sample_);
  }
}

const BgraView& DecodedFrame::bgra() const {
  // Concurrent first callers wait until one of them has finished the conversion, so none sees a
  // half-written picture.
  std::call_once(converted_, [this] {
    const int w = width(), h = height();
    // Four bytes per pixel without row padding: 1280 x 720 takes 3,686,400 bytes in rows of 5,120.
    // The factors are widened first so the product is not computed in int.
    bgra_.resize(size_t(w) * size_t(h) * 4);
    // libyuv's "ARGB" is B, G, R, A in memory.
    libyuv::I420ToARGBMatrix(plane(frame_, 0), stride(frame_, 0), plane(frame_, 1), stride(frame_, 1),
                             plane(frame_, 2), stride(frame_, 2), bgra_.data(), w * 4,
                             coefficients(GST_VIDEO_INFO_COLORIMETRY(&frame_.info), false), w, h);
    // The view points into bgra_, so it is valid only as long as this frame lives.
    view_ = BgraView{bgra_.data(), w, h, w * 4, rotation_, presentation_.steadyNs, presentation_.guessed};
  });
  return view_;
}

void DecodedFrame::toRgba(uint8_t* rgba) const {
  // The caller provides at least width * height * 4 bytes. Planes and coefficients have to be
  // swapped together; swapping just one would give wrong colours.
  const int w = width(), h = height();
  // R, G, B, A in memory: the same conversion with U and V swapped.
  libyuv::I420ToARGBMatrix(plane(frame_, 0), stride(frame_, 0), plane(frame_, 2), stride(frame_, 2),
                           plane(frame_, 1), stride(frame_, 1), rgba, w * 4,
                           coefficients(GST_VIDEO_INFO_COLORIMETRY(&frame_.info), true), w, h);
}

}  // namespace omvia_webrtc
