#include "sound_playout.h"

#include <algorithm>
#include <array>

#include "played_loudness.h"
#include "sink_playout_lag.h"

namespace omvia_webrtc {

namespace {

// Averages the stamps' distance from the played run over about half a second
// of 10 to 20 ms buffers.
constexpr double kStampSmoothing = 1.0 / 32;

// Decoded Opus sound comes out later than the time stamps it was sent with
// by the encoder's look-ahead (312 samples at 48 kHz in libopus's voice and
// audio modes, the ones WebRTC senders use); a decoder fed from RTP has no
// stream header saying how much to skip, so the delay stays in the sound.
// Measured on a sender's flash and beep stamped together: the beep's first
// sample carries a capture time 6 ms after the flash's.
constexpr uint64_t kOpusLookAhead = 312 * GST_SECOND / 48000;

// Readings of the sink's lag whose median counts (sink_playout_lag.h).
constexpr size_t kLagReadings = 5;

GstClockTime clockTimeProperty(GstElement* element, const char* name, GstClockTime fallback) {
  if (element == nullptr || g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) == nullptr) return fallback;
  guint64 value = fallback;
  g_object_get(element, name, &value, nullptr);
  return value;
}

// The lag of the sink `pad` feeds; 0 when it has none to tell.
int64_t lagOfSinkAfter(GstPad* pad) {
  GstPad* peer = gst_pad_get_peer(pad);
  if (peer == nullptr) return 0;
  GstElement* sink = gst_pad_get_parent_element(peer);
  gst_object_unref(peer);
  if (sink == nullptr) return 0;
  const int64_t lag = sinkPlayoutLag(sink).value_or(0);
  gst_object_unref(sink);
  return lag;
}

}  // namespace

SoundPlayout::~SoundPlayout() {
  if (align_ != nullptr) gst_audio_stream_align_free(align_);
}

void SoundPlayout::watch(GstPad* pad, GstElement* sink) {
  {
    std::lock_guard lock(mutex_);
    if (watching_) return;
    watching_ = true;
    alignmentThreshold_ = clockTimeProperty(sink, "alignment-threshold", alignmentThreshold_);
    discontWait_ = clockTimeProperty(sink, "discont-wait", discontWait_);
  }
  // The probe keeps this object for as long as the pad has it.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &SoundPlayout::onBuffer,
                    new std::shared_ptr<SoundPlayout>(shared_from_this()),
                    [](gpointer data) { delete static_cast<std::shared_ptr<SoundPlayout>*>(data); });
}

GstPadProbeReturn SoundPlayout::onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstEvent* segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  GstAudioInfo audio;
  if (segmentEvent != nullptr && caps != nullptr && gst_audio_info_from_caps(&audio, caps) &&
      GST_AUDIO_INFO_BPF(&audio) > 0 && GST_AUDIO_INFO_RATE(&audio) > 0) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(segmentEvent, &segment);
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    std::optional<uint64_t> sender;
    if (GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(buffer, nullptr)) {
      if (meta->timestamp > kOpusLookAhead) sender = meta->timestamp - kOpusLookAhead;
    }
    // The sink starts a new run after a discontinuity, as this does.
    const bool discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) ||
                         GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_RESYNC);
    if (GST_CLOCK_TIME_IS_VALID(running)) {
      const std::optional<GstClockTime> played =
          (*static_cast<std::shared_ptr<SoundPlayout>*>(data))
              ->add(running, GST_AUDIO_INFO_RATE(&audio), gst_buffer_get_size(buffer) / GST_AUDIO_INFO_BPF(&audio),
                    discont, sender, lagOfSinkAfter(pad));
      if (played) PlayedLoudness::instance().addBuffer(pad, buffer, audio, *played);
    }
  }
  if (caps != nullptr) gst_caps_unref(caps);
  if (segmentEvent != nullptr) gst_event_unref(segmentEvent);
  return GST_PAD_PROBE_OK;
}

std::optional<GstClockTime> SoundPlayout::add(GstClockTime running, int rate, uint64_t samples, bool discont,
                                              std::optional<uint64_t> senderNs, int64_t sinkLagNs) {
  std::lock_guard lock(mutex_);
  if (align_ == nullptr) {
    align_ = gst_audio_stream_align_new(rate, alignmentThreshold_, discontWait_);
  } else if (gst_audio_stream_align_get_rate(align_) != rate) {
    gst_audio_stream_align_set_rate(align_, rate);
  }
  GstClockTime played = GST_CLOCK_TIME_NONE;
  gst_audio_stream_align_process(align_, discont, running, static_cast<guint>(samples), &played, nullptr, nullptr);
  if (!GST_CLOCK_TIME_IS_VALID(played)) return std::nullopt;
  // The lag is read from two clocks one after the other: a thread held up
  // in between reads it too large once. The median of the last few readings
  // passes a sink's corrections on a buffer or two later.
  sinkLags_.push_back(sinkLagNs);
  if (sinkLags_.size() > kLagReadings) sinkLags_.pop_front();
  std::array<int64_t, kLagReadings> lags{};
  const auto end = std::copy(sinkLags_.begin(), sinkLags_.end(), lags.begin());
  const auto middle = lags.begin() + (end - lags.begin()) / 2;
  std::nth_element(lags.begin(), middle, end);
  const int64_t sinkLag = *middle;
  if (sinkLag < 0 && GstClockTime(-sinkLag) > played) return std::nullopt;
  played = GstClockTime(int64_t(played) + sinkLag);
  const double lag = static_cast<double>(GST_CLOCK_DIFF(running, played));
  if (!stampOffset_ || discont) {
    stampOffset_ = lag;
  } else {
    *stampOffset_ += (lag - *stampOffset_) * kStampSmoothing;
  }
  if (senderNs) senderOffset_ = static_cast<int64_t>(played) - static_cast<int64_t>(*senderNs);
  packetNs_ = gst_util_uint64_scale_int(samples, GST_SECOND, rate);
  return played;
}

std::optional<GstClockTime> SoundPlayout::runningTimeOf(uint64_t senderNs) const {
  std::lock_guard lock(mutex_);
  if (!senderOffset_) return std::nullopt;
  const int64_t running = static_cast<int64_t>(senderNs) + *senderOffset_;
  if (running < 0) return std::nullopt;
  return static_cast<GstClockTime>(running);
}

std::optional<GstClockTime> SoundPlayout::runningTimeOfStamp(GstClockTime stamped) const {
  std::lock_guard lock(mutex_);
  if (!stampOffset_) return std::nullopt;
  const double running = static_cast<double>(stamped + packetNs_) + *stampOffset_;
  if (running < 0) return std::nullopt;
  return static_cast<GstClockTime>(running);
}

}  // namespace omvia_webrtc
