// Reads recordings back with GStreamer's own MP4 demuxer and decoders, the way
// a player would.
#pragma once

#include <string>
#include <vector>

namespace recorder_testing {

struct TrackInfo {
  bool hasVideo = false;
  std::string videoCodec;  // caps name, e.g. "video/x-h264"
  int width = 0;
  int height = 0;
  bool hasAudio = false;
  std::string audioCodec;  // caps name, e.g. "audio/mpeg"
  int audioChannels = 0;
  double durationSeconds = 0;
  std::string error;  // empty when the file was understood
};

// What gst-discoverer would say about the file.
TrackInfo Discover(const std::string& path);

struct DecodedVideo {
  std::vector<double> times;  // presentation time of each frame, seconds
  std::vector<double> luma;   // mean brightness of each frame, 0..255
  bool complete = false;      // read to its end without an error
  std::string error;
};

// Every frame of the video track, in presentation order.
DecodedVideo DecodeVideo(const std::string& path);

struct DecodedAudio {
  double start = 0;             // presentation time of the first sample, seconds
  std::vector<float> samples;   // mono, 48 kHz
  bool complete = false;
  std::string error;
};

DecodedAudio DecodeAudio(const std::string& path);

// Amplitude of the `frequency` component in samples [from, to) of 48 kHz audio.
double ToneAmplitude(const std::vector<float>& samples, size_t from, size_t to, double frequency);
// The same for every tenth of a second.
std::vector<double> ToneWindows(const std::vector<float>& samples, double frequency);

}  // namespace recorder_testing
