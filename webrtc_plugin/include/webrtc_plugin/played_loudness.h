// What the module's audio outputs play, for a recorder that captures the
// output back and aligns what it hears with what was played.
//
// OmviaPlayedLoudness(fromNs, binNs, count, meanSquares) fills `count`
// consecutive bins of `binNs` nanoseconds (a whole number of milliseconds),
// the first starting at `fromNs` of the process's steady clock
// (std::chrono::steady_clock), with the mean square of the sound of every
// phone (full scale 1) that the module means to be heard then: the moment
// OmviaFramePresentationTime() names for the pictures captured with it.
// Returns `count`, or 0 when the bins are not whole milliseconds or reach
// further back than the last ten seconds. Thread-safe.
#pragma once

#include <cstdint>

#include "webrtc_plugin/export.h"

extern "C" {
OMVIA_WEBRTC_EXPORT int32_t OmviaPlayedLoudness(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares);
}
