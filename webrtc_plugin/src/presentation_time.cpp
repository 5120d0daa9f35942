#include "presentation_time.h"

#include <gst/base/gstbasesink.h>

#include <chrono>
#include <optional>

namespace omvia_webrtc {

PresentationTime PresentationTimeOf(GstAppSink* sink, GstSample* sample, const SoundPlayout* sound) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  if (buffer == nullptr || segment == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return {};
  const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (!GST_CLOCK_TIME_IS_VALID(running)) return {};
  GstClock* clock = gst_element_get_clock(GST_ELEMENT(sink));
  if (clock == nullptr) return {};
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const int64_t steadyNow =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  std::optional<GstClockTime> played;
  if (sound != nullptr) {
    if (GstReferenceTimestampMeta* captured = gst_buffer_get_reference_timestamp_meta(buffer, nullptr)) {
      played = sound->runningTimeOf(captured->timestamp);
    }
  }
  const bool guessed = !played;
  if (!played && sound != nullptr) played = sound->runningTimeOfStamp(running);
  // The latency the pipeline gave its sinks, this one included although it
  // does not wait for it itself.
  const GstClockTime due = gst_element_get_base_time(GST_ELEMENT(sink)) + played.value_or(running) +
                           gst_base_sink_get_latency(GST_BASE_SINK(sink));
  // The two clocks may count from different origins: only the distance from
  // now is carried over.
  return {steadyNow + GST_CLOCK_DIFF(now, due), guessed};
}

}  // namespace omvia_webrtc
