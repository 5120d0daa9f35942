// The bit rate a WebRTC sender should start at, written into the answer. A
// libwebrtc sender starts its bandwidth estimate at 300 kbit/s and paces its
// first key frame at that rate: a detailed picture's first key frame took
// about a second to arrive. Phones reach this receiver over the local network
// or a cable, where a few Mbit/s are there from the start; the estimate still
// falls at once where they are not. Senders that do not know the
// "x-google-start-bitrate" format parameter ignore it.
#pragma once

#include <gst/sdp/sdp.h>

namespace omvia_webrtc {

// Adds "x-google-start-bitrate=<kbps>" to the format parameters of every
// video codec of `answer` (retransmission and error correction formats left
// as they are), creating the "fmtp" attribute where the codec has none.
void addVideoStartBitrate(GstSDPMessage* answer, int kbps);

}  // namespace omvia_webrtc
