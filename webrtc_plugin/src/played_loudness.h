// The loudness of what the module's audio sinks play, filed by the moment
// each sample is meant to be heard (steady-clock nanoseconds, the clock the
// pictures' due times use): the sum over every phone, in 1 ms bins, for the
// last ten seconds. A recorder that captures the output back compares it with
// what it hears (OmviaPlayedLoudness) to find where the sound really lands.
#pragma once

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace omvia_webrtc {

class PlayedLoudness {
 public:
  static constexpr int64_t kBinNs = 1'000'000;
  static constexpr int64_t kBins = 10'000;

  static PlayedLoudness& instance();

  // The sound of `buffer` (format `info`) leaving `pad` for its sink, which
  // places it at running time `played`.
  void addBuffer(GstPad* pad, GstBuffer* buffer, const GstAudioInfo& info, GstClockTime played);
  // `frames` samples at `rate` whose squares (mean over the channels) are
  // `squares`, the first heard at `steadyNs`.
  void add(int64_t steadyNs, int rate, const double* squares, int64_t frames);
  // Mean squares of `count` bins of `binNs` (a whole number of 1 ms) from
  // `fromNs`; false when the bins are not whole milliseconds or reach
  // outside the time kept.
  bool read(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares) const;

 private:
  mutable std::mutex mutex_;
  std::vector<double> energy_ = std::vector<double>(kBins, 0);  // sum of squares / samples per bin
  std::vector<int64_t> bin_ = std::vector<int64_t>(kBins, -1);  // which bin each slot holds
  int64_t newest_ = -1;
};

}  // namespace omvia_webrtc
