// When the steps of a WebRTC connection's start happen inside this process:
// a GStreamer tracer watches the elements every peer connection is built of
// (webrtcbin and its ICE source, jitter buffers, depayloaders, decoders) and
// notes the first time of each step since the last reset. For measurements
// of one connection at a time; times are milliseconds since the epoch, the
// clock a browser on the same machine stamps its own steps with.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace omvia_bench {

// Installs the tracer; call after gst_init and before the first connection.
void watchConnectionSteps();
// Forgets the steps noted so far: the next connection's are noted afresh.
void resetConnectionSteps();
// Notes a step seen outside GStreamer (the offer's arrival, the first
// picture at a sink); the first time counts.
void markConnectionStep(const std::string& step);
// The size of the first key frame that reached a decoder since the last reset.
size_t firstKeyFrameBytes();
// Every step noted since the last reset.
std::map<std::string, double> connectionSteps();
double epochMillisNow();

}  // namespace omvia_bench
