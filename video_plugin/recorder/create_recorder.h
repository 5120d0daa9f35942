// The recorder built into the plug-in: H.264 in fragmented MP4 with AAC sound
// captured in loopback from an audio output, on GStreamer.
#pragma once

#include <memory>
#include <string>

#include "pipeline/outputs.h"

namespace omvia {

// How hard the recorder may work; the defaults suit a live recording next to
// the frame pipeline, benchmarks change them.
struct RecorderTuning {
  // H.264 encoder threads; 0 = half the hardware threads, between 2 and 4.
  int encoderThreads = 0;
  // How much recorded time a killed process can lose at most: the file is
  // written in self-contained parts of this length.
  int fragmentMs = 1000;
  // The H.264 encoder's GStreamer name; empty = x264enc, else openh264enc.
  std::string encoder;
};

std::unique_ptr<VideoRecorder> CreateRecorder(RecorderTuning tuning = {});

}  // namespace omvia
