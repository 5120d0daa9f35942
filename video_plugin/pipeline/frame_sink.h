// The frame-sink hook exported by the WebRTC module. With a callback it hands
// every decoded frame of the track rendered into `textureId` to the callback
// (32-bit BGRA, `height` rows of width x 4 bytes whose starts are `stride`
// bytes apart, `rotation` degrees clockwise needed for display); with null for
// both it removes the sink. The buffer is valid only during the call.
#pragma once

#include <cstdint>

extern "C" {
typedef void (*OmviaFrameSinkCallback)(void* context, int64_t textureId, const uint8_t* pixels, int32_t width,
                                       int32_t height, int32_t stride, int32_t rotation);
typedef void (*OmviaSetFrameSinkFn)(int64_t textureId, OmviaFrameSinkCallback callback, void* context);
// Optional export of the same module, called inside a frame-sink callback:
// when the frame being delivered is due, in nanoseconds of the process's
// steady clock (the moment the module plays the sound captured with it); 0
// when not known.
typedef int64_t (*OmviaFramePresentationTimeFn)();
// Optional export of the same module, called inside a frame-sink callback: 1
// while that moment is only a guess (the sender's reports do not relate its
// picture and sound yet and may move the next frames' due times at once), 0
// once they time the frame.
typedef int32_t (*OmviaFramePresentationTimeGuessedFn)();
// Optional export of the same module: the mean square of the sound it plays
// in `count` bins of `binNs` (whole milliseconds) from `fromNs` of the steady
// clock, filed by the moment it means each sample to be heard (the moment
// pictures are due); `count`, or 0 when not known for that time.
typedef int32_t (*OmviaPlayedLoudnessFn)(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares);
}

namespace omvia {
inline constexpr const char* kSetFrameSinkExport = "OmviaSetFrameSink";
inline constexpr const char* kFramePresentationTimeExport = "OmviaFramePresentationTime";
inline constexpr const char* kFramePresentationTimeGuessedExport = "OmviaFramePresentationTimeGuessed";
inline constexpr const char* kPlayedLoudnessExport = "OmviaPlayedLoudness";
}
