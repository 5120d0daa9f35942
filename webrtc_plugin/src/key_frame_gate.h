// Keeps a damaged picture away from the decoder and says when to ask the
// sender for a key frame. Fed with the RTP packets of one video stream as they
// leave the jitter buffer (in order, retransmissions already merged) and with
// the coded frames about to be decoded: after a gap in the sequence numbers,
// at the start, or when decoding stalls, only a key frame that begins after
// the damage is let through, and key frame requests are due, at most one per
// `minRequestInterval`. Thread-safe: packets, frames and decoded pictures
// arrive on different streaming threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace omvia_webrtc {

struct KeyFrameGateTiming {
  // Requests closer together than this are held back; the sender needs about
  // a round trip plus one frame to answer one.
  std::chrono::milliseconds minRequestInterval{300};
  // At the start the sender's own first key frame is usually on its way; ask
  // only when none has been let through this long after the first packet, or
  // after the last packet of the first frame while that frame still arrives
  // whole (a paced key frame can take longer than this).
  std::chrono::milliseconds startGrace{250};
  // Packets keep arriving but nothing was decoded for this long: the decoder
  // is stuck and needs a key frame.
  std::chrono::milliseconds stall{1000};
};

class KeyFrameGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Timing = KeyFrameGateTiming;

  explicit KeyFrameGate(Timing timing = {}) : timing_(timing) {}

  // One RTP packet: its sequence number, its presentation time (that of the
  // frame it belongs to; none when unknown) and whether it begins a frame.
  void onPacket(uint16_t sequence, std::optional<uint64_t> pts, bool beginsFrame, Clock::time_point now);
  // A coded frame before the decoder; false when it must be dropped.
  bool admit(bool keyFrame, std::optional<uint64_t> pts, Clock::time_point now);
  // A picture came out of the decoder.
  void onDecoded(Clock::time_point now);
  // True when a key frame request is due now; the request counts as sent.
  bool takeRequest(Clock::time_point now);

  bool waiting() const;
  uint64_t requestsSent() const;
  uint64_t framesDropped() const;

 private:
  void startWaiting(std::optional<uint64_t> pts, bool beginsFrame, Clock::time_point requestFrom);

  const Timing timing_;
  mutable std::mutex mutex_;
  bool waiting_ = true;  // nothing decodable has arrived yet
  // The first key frame let through must be later than this frame (or be
  // this frame, when `resumeInclusive_`).
  std::optional<uint64_t> resumeAfter_;
  bool resumeInclusive_ = false;
  std::optional<Clock::time_point> requestFrom_;
  std::optional<Clock::time_point> lastRequest_;
  std::optional<uint16_t> lastSequence_;
  // The stream began with the beginning of a frame, whose packets are still
  // coming without a gap.
  bool firstFrameArriving_ = false;
  // The last decoded picture, or the key frame that ended a wait if later.
  std::optional<Clock::time_point> lastProgress_;
  uint64_t requests_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace omvia_webrtc
