// A live capture of what an audio output plays (its loopback), one file per
// platform: PulseAudio/PipeWire monitor sources on Linux, WASAPI loopback on
// Windows.
#pragma once

#include <gst/gst.h>

namespace omvia {

// A new source element capturing `output` (an "Audio/Sink" device), or the
// system's default output when `output` is null; null when the platform's
// capture element is not installed.
GstElement* CreateLoopbackSource(GstDevice* output);

}  // namespace omvia
