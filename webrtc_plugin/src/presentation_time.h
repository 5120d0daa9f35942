// When a decoded picture is due: the moment the sound captured with it is
// played. The picture is handed on as soon as it is decoded, while the sound
// is played by a clock-synchronised sink after the pipeline's latency (jitter
// buffer, decoding, the output's playback buffer); a consumer that times the
// picture by this moment keeps it with its sound. Which sound goes with the
// picture: the one the sender captured at the same moment of its own clock
// (sound_playout.h); until the sender's reports relate the two clocks, the
// one the receiving RTP session stamped with the same time, which is only a
// guess: both streams' stamps follow their packets' arrival, and each stream
// takes its own time to be captured, encoded and sent.
#pragma once

#include <gst/app/gstappsink.h>

#include <cstdint>

#include "sound_playout.h"

namespace omvia_webrtc {

struct PresentationTime {
  int64_t steadyNs = 0;  // steady-clock nanoseconds; 0 when not known
  bool guessed = false;  // not yet timed by the sender's reports
};

// When the picture of `sample`, taken from `sink`, is due (std::chrono::
// steady_clock); 0 when it has no time stamp or the sink has no clock yet.
// `sound`: the sender's sound (may be null).
PresentationTime PresentationTimeOf(GstAppSink* sink, GstSample* sample, const SoundPlayout* sound);

}  // namespace omvia_webrtc
