// How much later than the moment its clock synchronisation aims at an audio
// sink really plays what it is given now. A sink slaved to the pipeline's
// clock places its samples by a mapping from that clock to the device's own
// playback clock, set when it starts and corrected step by step whenever the
// two drift apart by more than its tolerance. A sound server's playback
// clock can settle only after the stream has started, by a hundred
// milliseconds or more: until the corrections catch up, the sound is heard
// that much off the moment it was meant for. The lag is read from the same
// clocks the sink compares: the device clock's reading against the
// pipeline's, less the mapping the sink currently places samples by.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <optional>

namespace omvia_webrtc {

// Nanoseconds (positive: heard later); none when `sink` is no audio sink
// slaved to another clock or has not started playing.
std::optional<int64_t> sinkPlayoutLag(GstElement* sink);

}  // namespace omvia_webrtc
