/*
 * Measures how loud outgoing audio is and files it in a ring of 1 ms bins indexed by steady-clock
 * time. A buffer passes from addBuffer through steadyTimeOf and frameSquares into add, while
 * OmviaPlayedLoudness reads the bins back through read. Both ends use the one
 * PlayedLoudness::instance(), and its mutex guards the ring.
 */
#include "played_loudness.h"

#include "webrtc_plugin/played_loudness.h"

#include <gst/base/gstbasesink.h>

#include <chrono>
#include <cmath>

namespace omvia_webrtc {

namespace {

int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Steady-clock time at which `sink` means to play what it places at running
// time `played`: after the pipeline's latency, as the pictures' due times.
bool steadyTimeOf(GstElement* sink, GstClockTime played, int64_t& steadyNs) {
  GstClock* clock = gst_element_get_clock(sink);
  if (clock == nullptr) return false;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime latency = GST_IS_BASE_SINK(sink) ? gst_base_sink_get_latency(GST_BASE_SINK(sink)) : 0;
  // The two clocks may have different origins, so only the distance from now is carried over: with
  // now at 105.1 s, base time 100 s, played 5 s and latency 0.2 s, the result is 100 ms after the
  // steady clock's present reading.
  steadyNs = steadyNowNs() + GST_CLOCK_DIFF(now, gst_element_get_base_time(sink) + played + latency);
  return true;
}

// Squares of each frame of `buffer`, averaged over its channels.
std::vector<double> frameSquares(GstBuffer* buffer, const GstAudioInfo& info) {
  const int channels = GST_AUDIO_INFO_CHANNELS(&info);
  const gsize frames = gst_buffer_get_size(buffer) / GST_AUDIO_INFO_BPF(&info);
  std::vector<double> squares(frames, 0);
  // A gap buffer counts as silence, as does a layout that is not interleaved: the zeros still
  // cover the buffer's full length.
  if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP) || channels <= 0 ||
      GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED) {
    return squares;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return squares;
  const GstAudioFormatInfo* format = info.finfo;
  const gint values = static_cast<gint>(frames * channels);
  // Every format unpacks to 32-bit integers or doubles.
  if (format->unpack_format == GST_AUDIO_FORMAT_F64) {
    std::vector<double> unpacked(values);
    format->unpack_func(format, GST_AUDIO_PACK_FLAG_NONE, unpacked.data(), map.data, values);
    for (gsize f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) squares[f] += unpacked[f * channels + c] * unpacked[f * channels + c];
    }
  } else {
    std::vector<gint32> unpacked(values);
    format->unpack_func(format, GST_AUDIO_PACK_FLAG_NONE, unpacked.data(), map.data, values);
    for (gsize f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) {
        // Dividing by 2^31 brings integer samples to the range -1 to 1, the scale the squares are
        // kept in.
        const double v = unpacked[f * channels + c] / 2147483648.0;
        squares[f] += v * v;
      }
    }
  }
  gst_buffer_unmap(buffer, &map);
  for (double& square : squares) square /= channels;
  return squares;
}

}  // namespace

PlayedLoudness& PlayedLoudness::instance() {
  static PlayedLoudness log;
  return log;
}

void PlayedLoudness::addBuffer(GstPad* pad, GstBuffer* buffer, const GstAudioInfo& info, GstClockTime played) {
  GstPad* peer = gst_pad_get_peer(pad);
  if (peer == nullptr) return;
  GstElement* sink = gst_pad_get_parent_element(peer);
  gst_object_unref(peer);
  if (sink == nullptr) return;
  int64_t steadyNs = 0;
  const bool timed = steadyTimeOf(sink, played, steadyNs);
  gst_object_unref(sink);
  if (!timed) return;
  const std::vector<double> squares = frameSquares(buffer, info);
  // The squares are worked out before add takes the lock, so a reader waits only for the filing.
  add(steadyNs, GST_AUDIO_INFO_RATE(&info), squares.data(), static_cast<int64_t>(squares.size()));
}

void PlayedLoudness::add(int64_t steadyNs, int rate, const double* squares, int64_t frames) {
  // A negative time would give a negative slot index, and -1 marks an empty slot in bin_.
  if (rate <= 0 || frames <= 0 || steadyNs < 0) return;
  // Frames in a full bin, possibly fractional: 48 at 48000 Hz, 44.1 at 44100 Hz.
  const double perBin = static_cast<double>(rate) * kBinNs / 1e9;
  std::lock_guard lock(mutex_);
  for (int64_t f = 0; f < frames;) {
    // At 48000 Hz from 5,000,500,000 ns, frames 0 to 23 fall in bin 5000 and frame 24 opens bin
    // 5001.
    const int64_t bin = (steadyNs + f * 1'000'000'000 / rate) / kBinNs;
    // The frames of this bin.
    double sum = 0;
    for (; f < frames && (steadyNs + f * 1'000'000'000 / rate) / kBinNs == bin; ++f) sum += squares[f];
    const size_t slot = static_cast<size_t>(bin % kBins);
    if (bin_[slot] != bin) {
      // The inner loop has already moved f past this bin, so skipping it still makes progress.
      if (bin < bin_[slot]) continue;  // older than what is kept
      bin_[slot] = bin;
      energy_[slot] = 0;
    }
    // Adding lets consecutive buffers and several sinks share a bin: 24 frames of square 0.5 at 48
    // per bin contribute 0.25.
    energy_[slot] += sum / perBin;
    newest_ = std::max(newest_, bin);
  }
}

bool PlayedLoudness::read(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares) const {
  if (binNs <= 0 || binNs % kBinNs != 0 || count <= 0 || fromNs < 0 || meanSquares == nullptr) return false;
  const int64_t per = binNs / kBinNs;
  const int64_t first = fromNs / kBinNs;
  std::lock_guard lock(mutex_);
  // Slots are reused after kBins bins: with newest_ at 12000, a read from bin 2000 is refused and
  // one from 2001 is accepted.
  if (newest_ >= 0 && first <= newest_ - kBins) return false;
  for (int32_t i = 0; i < count; ++i) {
    double sum = 0;
    for (int64_t b = first + i * per; b < first + (i + 1) * per; ++b) {
      const size_t slot = static_cast<size_t>(b % kBins);
      // A slot holding another bin adds nothing, so a bin that was never filled reads as silence.
      if (bin_[slot] == b) sum += energy_[slot];
    }
    meanSquares[i] = static_cast<float>(sum / static_cast<double>(per));
  }
  return true;
}

}  // namespace omvia_webrtc

// Returns count on success and 0 on refusal, when meanSquares is left unwritten; otherwise it
// needs room for count floats.
extern "C" int32_t OmviaPlayedLoudness(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares) {
  return omvia_webrtc::PlayedLoudness::instance().read(fromNs, binNs, count, meanSquares) ? count : 0;
}
