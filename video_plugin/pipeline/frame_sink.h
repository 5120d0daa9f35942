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
}

namespace omvia {
inline constexpr const char* kSetFrameSinkExport = "OmviaSetFrameSink";
inline constexpr const char* kFramePresentationTimeExport = "OmviaFramePresentationTime";
}
