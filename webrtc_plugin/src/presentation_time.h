// When a decoded picture is due: the moment the sound captured with it is
// played. The picture is handed on as soon as it is decoded, while the sound
// is played by a clock-synchronised sink after the pipeline's latency (jitter
// buffer, decoding, the output's playback buffer); a consumer that times the
// picture by this moment keeps it with its sound. Which sound goes with the
// picture: the one the sender captured at the same moment of its own clock
// (sound_playout.h); until the sender's reports relate the two clocks, the
// one the receiving RTP session stamped with the same time.
#pragma once

#include <gst/app/gstappsink.h>

#include <cstdint>

#include "sound_playout.h"

namespace omvia_webrtc {

// Steady-clock nanoseconds (std::chrono::steady_clock) at which the picture
// of `sample`, taken from `sink`, is due; 0 when it has no time stamp or the
// sink has no clock yet. `sound`: the sender's sound (may be null).
int64_t PresentationTimeNs(GstAppSink* sink, GstSample* sample, const SoundPlayout* sound);

}  // namespace omvia_webrtc
