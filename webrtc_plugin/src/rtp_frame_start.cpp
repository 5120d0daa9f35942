#include "rtp_frame_start.h"

namespace omvia_webrtc {

namespace {

// A coded slice begins a picture only when it is its first: a picture sent
// as several slices has a packet for each. `p` points at the slice header,
// whose first field is first_mb_in_slice (H.264, Exp-Golomb: 0 is a single
// one bit) or first_slice_segment_in_pic_flag (H.265).
bool firstSlice(const uint8_t* p, size_t size) { return size >= 1 && (p[0] & 0x80) != 0; }

// Coded slices (and data partition A) open with first_mb_in_slice.
bool h264Slice(int type) { return type == 1 || type == 2 || type == 5; }

// A NAL unit of `type` with `body` after its header begins a picture when it
// is a first slice or one that comes before the slices: SEI, parameter sets,
// access unit delimiter.
bool h264UnitBegins(int type, const uint8_t* body, size_t size) {
  return h264Slice(type) ? firstSlice(body, size) : type >= 6 && type <= 9;
}

bool h264NalBegins(const uint8_t* p, size_t size) { return size >= 1 && h264UnitBegins(p[0] & 0x1f, p + 1, size - 1); }

// A single NAL unit and an aggregation packet (by its first unit) begin a
// picture as their NAL unit does; a fragment only when its start bit is set.
bool h264Begins(const uint8_t* p, size_t size) {
  if (size < 1) return false;
  const int type = p[0] & 0x1f;
  if (type >= 1 && type <= 23) return h264NalBegins(p, size);
  if (type == 24) return size >= 4 && h264NalBegins(p + 3, size - 3);  // STAP-A: 16-bit size, then the unit
  if (type == 28 || type == 29) {  // FU-A, FU-B: the unit's type in the FU header
    if (size < 2 || (p[1] & 0x80) == 0) return false;
    return h264UnitBegins(p[1] & 0x1f, p + 2, size - 2);
  }
  return false;
}

// Slice segments (types up to 31) and the units before them: parameter sets,
// access unit delimiter, prefix SEI.
bool h265UnitBegins(int type, const uint8_t* body, size_t size) {
  return type <= 31 ? firstSlice(body, size) : (type >= 32 && type <= 35) || type == 39;
}

bool h265NalBegins(const uint8_t* p, size_t size) {
  return size >= 2 && h265UnitBegins((p[0] >> 1) & 0x3f, p + 2, size - 2);
}

bool h265Begins(const uint8_t* p, size_t size) {
  if (size < 2) return false;
  const int type = (p[0] >> 1) & 0x3f;
  if (type <= 47) return h265NalBegins(p, size);
  if (type == 48) return size >= 4 && h265NalBegins(p + 4, size - 4);  // aggregation: 16-bit size, then the unit
  if (type == 49) {  // fragmentation unit
    if (size < 3 || (p[2] & 0x80) == 0) return false;
    return h265UnitBegins(p[2] & 0x3f, p + 3, size - 3);
  }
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
