// A longer jitter buffer wait for video than for sound. A jitter buffer holds
// the packets after a missing one for at most its latency, then gives the
// missing packet up as lost. A sender paces a large picture (a key frame of a
// detailed scene) over more than 100 ms, and a retransmitted packet needs a
// round trip on top: with the short wait sound needs, such packets arrived
// just after they had been given up, each one costing a key frame request.
// In-order packets leave a video jitter buffer at once whatever its latency
// (the first ones too, once a few have come in a row), and the video branch
// plays as soon as it decodes, so the longer wait delays only a picture whose
// packet is actually missing. Sound jitter buffers ask for no retransmissions.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <set>

namespace omvia_webrtc {

// The payload types the remote description gives to video (retransmission
// formats included); updated on every remote description, read on the
// streaming threads.
class VideoPayloadTypes {
 public:
  void set(std::set<int> types);
  bool contains(int type) const;

 private:
  mutable std::mutex mutex_;
  std::set<int> types_;
};

// Every jitter buffer webrtcbin makes from now on gets `videoLatencyMs`, asks
// for retransmissions of gaps only and starts after a few packets in a row
// rather than after its latency, once its first packet shows a video payload
// type; the others keep webrtcbin's latency and ask for no retransmissions.
void lengthenVideoJitterBuffers(GstElement* webrtc, std::shared_ptr<const VideoPayloadTypes> video,
                                guint videoLatencyMs);

}  // namespace omvia_webrtc
