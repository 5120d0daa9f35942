// Capture times a sender writes into its packets. A browser or a phone's
// WebRTC stack can stamp its packets with the moment, on its own NTP clock,
// its sound or picture was captured (the "abs-capture-time" header
// extension): the same clock its sender reports relate the streams' RTP
// times to, but present from the first packet, where the first reports of a
// sound stream come only two seconds or more into it. Until a stream's
// reports come, its packets carry these capture times the way the receiving
// RTP session stamps them after the reports (a "timestamp/x-ntp" reference
// time stamp meta), so a picture is timed to its sound from the start.
#pragma once

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace omvia_webrtc {

inline constexpr const char* kCaptureTimeExtensionUri = "http://www.webrtc.org/experiments/rtp-hdrext/abs-capture-time";

// The capture time (NTP nanoseconds) extension `id` of the packet carries;
// none when the packet has no such extension or it is malformed.
std::optional<uint64_t> captureTimeOf(GstRTPBuffer* rtp, int id);

// The capture times of one stream. A sender writes the extension into only
// some packets (the first ones, then about once a second or when its clock
// drifts from the RTP time); the others' follow from their RTP time.
class CaptureClock {
 public:
  // The capture time (NTP nanoseconds) of a packet with RTP time `rtpTime`
  // at `clockRate`, carrying `stamped` when it has the extension; none
  // before the first stamped packet.
  std::optional<uint64_t> captureTimeOf(uint32_t rtpTime, int clockRate, std::optional<uint64_t> stamped);

 private:
  std::optional<uint64_t> lastCaptureNs_;
  uint32_t lastRtpTime_ = 0;
};

// What the current remote description says about capture times: the
// extension's id (bundled m-lines share ids) and the clock rate of each
// payload type of its audio and video m-lines. Set on every remote
// description, read on the streaming threads.
class CaptureTimeFormat {
 public:
  void set(const GstSDPMessage* sdp);
  // 0 when the description does not offer the extension.
  int extensionId() const { return extensionId_.load(std::memory_order_relaxed); }
  // 0 when the payload type is unknown.
  int clockRate(int payloadType) const;

 private:
  std::atomic<int> extensionId_{0};
  mutable std::mutex mutex_;
  std::map<int, int> clockRates_;
};

// `jitterBuffer` (one stream's) stamps the packets it hands on with their
// sender's capture time while it has none from the sender's reports.
void stampCaptureTimesLeaving(GstElement* jitterBuffer, std::shared_ptr<const CaptureTimeFormat> format);

// Every jitter buffer webrtcbin makes from now on does so.
void stampCaptureTimes(GstElement* webrtc, std::shared_ptr<const CaptureTimeFormat> format);

}  // namespace omvia_webrtc
