// How soon the receiver's RTCP feedback (retransmission requests, key frame
// requests, congestion reports) reaches the sender. An RTP session spends 5 %
// of its bandwidth on RTCP and sends feedback early only once per regular
// report interval; left at the default session bandwidth of 64 kbit/s the
// interval was over half a second, so a retransmission request waited for the
// next regular report and the packet came back after the jitter buffer had
// given it up. Telling the sessions a bandwidth nearer what a phone's video
// has brings the interval down to tens of milliseconds. Congestion reports
// are gathered over 100 ms instead of going out after every picture.
#pragma once

#include <gst/gst.h>

namespace omvia_webrtc {

// Sets the bandwidth and the congestion report interval of webrtcbin's RTP
// sessions 0 .. `sessions` - 1 that exist; call once the descriptions have
// created them.
void paceFeedback(GstElement* webrtc, unsigned sessions);

}  // namespace omvia_webrtc
