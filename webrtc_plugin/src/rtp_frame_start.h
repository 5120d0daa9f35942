// Whether an RTP packet's payload begins a coded frame, read from the
// payload format's own header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace omvia_webrtc {

// `encoding` is the RTP encoding name ("H264", "H265", "VP8"); false for any
// other, and for a payload too short to tell.
bool rtpPayloadBeginsFrame(const std::string& encoding, const uint8_t* payload, size_t size);

}  // namespace omvia_webrtc
