#include "rtp_frame_start.h"

namespace omvia_webrtc {

namespace {

// A single NAL unit or an aggregation packet starts with whole NAL units; a
// fragment only when its start bit is set.
bool h264Begins(const uint8_t* p, size_t size) {
  if (size < 1) return false;
  const int type = p[0] & 0x1f;
  if (type >= 1 && type <= 24) return true;  // single NAL unit, STAP-A
  if (type == 28 || type == 29) return size >= 2 && (p[1] & 0x80) != 0;  // FU-A, FU-B
  return false;
}

bool h265Begins(const uint8_t* p, size_t size) {
  if (size < 2) return false;
  const int type = (p[0] >> 1) & 0x3f;
  if (type <= 48) return true;  // single NAL unit, aggregation packet
  if (type == 49) return size >= 3 && (p[2] & 0x80) != 0;  // fragmentation unit
  return false;
}

// VP8 payload descriptor: S (start of partition) set and partition index 0.
bool vp8Begins(const uint8_t* p, size_t size) {
  if (size < 1) return false;
  return (p[0] & 0x10) != 0 && (p[0] & 0x07) == 0;
}

}  // namespace

bool rtpPayloadBeginsFrame(const std::string& encoding, const uint8_t* payload, size_t size) {
  if (payload == nullptr) return false;
  if (encoding == "H264") return h264Begins(payload, size);
  if (encoding == "H265") return h265Begins(payload, size);
  if (encoding == "VP8") return vp8Begins(payload, size);
  return false;
}

}  // namespace omvia_webrtc
