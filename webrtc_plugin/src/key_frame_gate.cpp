/*
 * Runs a gate that is either open or waiting, with its whole state under one mutex. Packets close
 * it at the first packet, after a gap or on a stall, and record where the damage lies; a suitable
 * key frame in `admit` opens it again. While it waits, `takeRequest` decides when a request is
 * due, and decoded pictures feed the stall clock.
 */
#include "key_frame_gate.h"

namespace omvia_webrtc {

// Call with `mutex_` held; locking it again here would deadlock.
void KeyFrameGate::startWaiting(std::optional<uint64_t> pts, bool beginsFrame, Clock::time_point requestFrom) {
  // A later damage moves the resume point on; an earlier request time stays.
  waiting_ = true;
  resumeAfter_ = pts;
  resumeInclusive_ = beginsFrame;
  if (!requestFrom_ || requestFrom < *requestFrom_) requestFrom_ = requestFrom;
}

void KeyFrameGate::onPacket(uint16_t sequence, std::optional<uint64_t> pts, bool beginsFrame, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!lastSequence_) {
    lastSequence_ = sequence;
    // What came before the first packet is unknown: a first key frame is
    // whole only when this packet begins it.
    startWaiting(pts, beginsFrame, now + timing_.startGrace);
    firstFrameArriving_ = beginsFrame && pts.has_value();
    return;
  }
  // The cast wraps modulo 65536: 0 after 65535 gives step 1, while 10 after 12 gives 65534 and
  // counts as late.
  const uint16_t step = uint16_t(sequence - *lastSequence_);
  if (step == 0 || step >= 0x8000) return;  // a duplicate or a late packet
  lastSequence_ = sequence;
  if (firstFrameArriving_) {
    // `resumeAfter_` still holds the first packet's time, so a differing time means the next frame
    // has begun.
    firstFrameArriving_ = step == 1 && pts == resumeAfter_ && waiting_;
    if (firstFrameArriving_) requestFrom_ = now + timing_.startGrace;
  }
  if (step > 1) {
    startWaiting(pts, beginsFrame, now);
  } else if (!waiting_ && lastProgress_ && now - *lastProgress_ > timing_.stall) {
    startWaiting(pts, beginsFrame, now);
  }
}

bool KeyFrameGate::admit(bool keyFrame, std::optional<uint64_t> pts, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!waiting_) return true;
  bool whole = keyFrame;
  // With damage at time 900, a key frame at 1200 passes, but one at 900 passes only if the noted
  // packet began it. If either time is unknown, the key frame flag alone decides.
  if (whole && resumeAfter_ && pts) whole = *pts > *resumeAfter_ || (resumeInclusive_ && *pts == *resumeAfter_);
  if (!whole) {
    ++dropped_;
    return false;
  }
  waiting_ = false;
  requestFrom_.reset();
  // Restarts the stall clock; after a long wait the old time could make the next packet close the
  // gate again.
  lastProgress_ = now;
  return true;
}

void KeyFrameGate::onDecoded(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  lastProgress_ = now;
}

bool KeyFrameGate::takeRequest(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!waiting_ || !requestFrom_ || now < *requestFrom_) return false;
  if (lastRequest_ && now - *lastRequest_ < timing_.minRequestInterval) return false;
  lastRequest_ = now;
  ++requests_;
  return true;
}

bool KeyFrameGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

uint64_t KeyFrameGate::requestsSent() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

uint64_t KeyFrameGate::framesDropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace omvia_webrtc
