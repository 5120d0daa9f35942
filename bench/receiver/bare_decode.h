// A bare GStreamer decode of a noisy 720p H.264 stream at a given bit rate
// and frame rate, played in real time: the reference a phone's cost is compared with.
#pragma once

#include <string>

namespace omvia_bench {

struct BareDecode {
  double cpuPercent = 0;  // of one core, while decoding in real time
  double fps = 0;
  std::string error;      // empty when it ran
};

// Encodes `seconds` of random grain at `kbps` and `fps` frames a second into
// a file in `directory` (not measured), then decodes it paced at that rate,
// measuring this process's CPU over the decode.
BareDecode measureBareDecode(const std::string& directory, int kbps, int fps, int seconds);

}  // namespace omvia_bench
