#include "sink_playout_lag.h"

#include <gst/audio/audio.h>

namespace omvia_webrtc {

namespace {

// A lag beyond this is no reading of a playing device.
constexpr int64_t kMostLagNs = 2'000'000'000;

}  // namespace

std::optional<int64_t> sinkPlayoutLag(GstElement* sink) {
  if (sink == nullptr || !GST_IS_AUDIO_BASE_SINK(sink)) return std::nullopt;
  GstClock* device = gst_element_provide_clock(sink);
  GstClock* pipeline = gst_element_get_clock(sink);
  std::optional<int64_t> lag;
  if (device != nullptr && pipeline != nullptr && device != pipeline && GST_IS_AUDIO_CLOCK(device)) {
    GstClockTime internal = 0, external = 0, rateNum = 1, rateDenom = 1;
    gst_clock_get_calibration(device, &internal, &external, &rateNum, &rateDenom);
    // Until the sink has started, its mapping is unset.
    if (external != 0) {
      const GstClockTime deviceNow = gst_audio_clock_adjust(GST_AUDIO_CLOCK(device), gst_audio_clock_get_time(GST_AUDIO_CLOCK(device)));
      const GstClockTime pipelineNow = gst_clock_get_time(pipeline);
      // A sample is placed at device time t - external + internal for its
      // pipeline time t and heard when the device clock reads that.
      const int64_t value = GST_CLOCK_DIFF(deviceNow, pipelineNow) + GST_CLOCK_DIFF(external, internal);
      if (value > -kMostLagNs && value < kMostLagNs) lag = value;
    }
  }
  if (device != nullptr) gst_object_unref(device);
  if (pipeline != nullptr) gst_object_unref(pipeline);
  return lag;
}

}  // namespace omvia_webrtc
