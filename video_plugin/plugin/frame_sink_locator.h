// Finds the WebRTC module's frame-sink hook among the modules already loaded
// in the process, by the module's file name; never loads anything.
#pragma once

#include "pipeline/frame_sink.h"

namespace omvia_native {

// The hook, or null while the module or its export is missing. A module found
// stays pinned for the life of the process, so the address stays valid.
OmviaSetFrameSinkFn FindFrameSinkHook();
// The module's optional answer to when a delivered frame is due; null when
// the module or this export is missing.
OmviaFramePresentationTimeFn FindFramePresentationTime();
// Whether that answer is still a guess; null when missing.
OmviaFramePresentationTimeGuessedFn FindFramePresentationTimeGuessed();
// The module's record of the sound it plays; null when missing.
OmviaPlayedLoudnessFn FindPlayedLoudness();

// The WebRTC module's export `name`, or null; one implementation per platform.
void* FindWebRtcExport(const char* name);

}  // namespace omvia_native
