// The frame-sink hook: another module asks for every decoded frame of the
// video track drawn into a renderer's texture id.
//
// Contract:
// - OmviaSetFrameSink(id, callback, context) installs (or replaces) the sink of
//   that texture id; OmviaSetFrameSink(id, nullptr, nullptr) removes it.
// - The callback receives 32-bit BGRA pixels (memory order B, G, R, A): height
//   rows of width * 4 bytes whose starts are `stride` bytes apart, and the
//   clockwise rotation in degrees the frame needs for display. The buffer is
//   valid only during the call; the callee copies what it keeps.
// - Installing a sink hands it the id's latest frame at once, on the
//   installing thread, before returning; later frames follow as they are
//   decoded. Frames are converted to BGRA only for ids with a sink.
// - Other callbacks run on the module's media threads. Removal returns only
//   after a call in flight for that id has finished; no call follows a
//   removal. A callback must not install or remove sinks itself.
// - OmviaFramePresentationTime(), called inside a callback, says when the
//   frame is due, in nanoseconds of the process's steady clock
//   (std::chrono::steady_clock): the moment the module plays the sound that
//   was captured with it, so a consumer that times pictures by it keeps them
//   in step with that sound. 0 when it is not known or outside a callback.
// - OmviaFramePresentationTimeGuessed(), called inside a callback, is 1 while
//   that moment is only a guess: until the sender's reports relate its
//   picture and sound clocks, the two are matched by their arrival, which
//   may be tens of milliseconds off; the reports then move the frames' due
//   times at once. 0 once the reports time the frame, and outside a callback.
#pragma once

#include <cstdint>

#include "webrtc_plugin/export.h"

extern "C" {

typedef void (*OmviaFrameSinkCallback)(void* context, int64_t textureId, const uint8_t* pixels, int32_t width,
                                       int32_t height, int32_t stride, int32_t rotation);

OMVIA_WEBRTC_EXPORT void OmviaSetFrameSink(int64_t textureId, OmviaFrameSinkCallback callback, void* context);
OMVIA_WEBRTC_EXPORT int64_t OmviaFramePresentationTime();
OMVIA_WEBRTC_EXPORT int32_t OmviaFramePresentationTimeGuessed();
}
