// Where a sender's sound is played, related to the sender's own capture
// clock, so that the picture the sender captured at the same moment can be
// timed to it.
//
// The decoded sound carries time stamps that follow the arrival of its
// packets, jitter included; the audio sink does not play it by them: it
// plays one unbroken run of samples and moves the run to a buffer's own time
// stamp only after a discontinuity or when the stamps stray beyond its
// alignment threshold for longer than its discont wait. This follows that
// placement (GstAudioStreamAlign keeps the same rule) and, through the
// reference time stamps the receiving RTP session adds from the sender
// reports (the sender's NTP capture time), keeps the distance between the
// two clocks.
#pragma once

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace omvia_webrtc {

class SoundPlayout : public std::enable_shared_from_this<SoundPlayout> {
 public:
  SoundPlayout() = default;
  ~SoundPlayout();
  SoundPlayout(const SoundPlayout&) = delete;
  SoundPlayout& operator=(const SoundPlayout&) = delete;

  // Follows the decoded sound that leaves `pad` for `sink`, with the
  // alignment rule of that sink. Only the first call has an effect; the
  // object must be owned by a shared pointer.
  void watch(GstPad* pad, GstElement* sink);
  // One buffer of `samples` at `rate` stamped with running time `running`,
  // captured by the sender at `senderNs` (NTP nanoseconds) when known, given
  // to a sink that plays `sinkLagNs` later than its clock synchronisation
  // aims at (sink_playout_lag.h). The running time at which the sink plays
  // it; none before the sink would.
  std::optional<GstClockTime> add(GstClockTime running, int rate, uint64_t samples, bool discont,
                                  std::optional<uint64_t> senderNs, int64_t sinkLagNs = 0);
  // The running time (before the pipeline's latency) at which the sound the
  // sender captured at `senderNs` plays; none while that is not known.
  std::optional<GstClockTime> runningTimeOf(uint64_t senderNs) const;
  // The same for the sound that goes with the picture stamped `stamped`, for
  // the time before the sender's reports arrive, when only the stamps relate
  // the two: both follow their packets' arrival, and a sound packet, stamped
  // by its first sample, leaves the sender only once its last sample is
  // captured, while a picture leaves once encoded. So the sound captured with
  // the picture is the one stamped a packet's length after it; the stamps'
  // recent average distance from where the sink plays them is taken into
  // account. None before any sound.
  std::optional<GstClockTime> runningTimeOfStamp(GstClockTime stamped) const;

 private:
  static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  mutable std::mutex mutex_;
  bool watching_ = false;
  GstClockTime alignmentThreshold_ = 40 * GST_MSECOND;
  GstClockTime discontWait_ = GST_SECOND;
  GstAudioStreamAlign* align_ = nullptr;
  std::optional<int64_t> senderOffset_;  // played running time minus sender time
  std::optional<double> stampOffset_;    // average of played running time minus time stamp
  GstClockTime packetNs_ = 0;            // length of the last decoded packet
  std::deque<int64_t> sinkLags_;         // the last few sinkLagNs, newest last
};

}  // namespace omvia_webrtc
