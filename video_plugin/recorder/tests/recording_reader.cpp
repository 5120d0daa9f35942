/*
 * Reads a finished recording back through GStreamer and reduces it to numbers a test can compare.
 * Discover asks the discoverer library for track facts, while DecodeVideo and DecodeAudio each
 * describe a pipeline ending in an appsink called "out" and let Drain run it, collecting samples
 * through a callback on the calling thread. The decoded audio is mono at 48 kHz, the rate that
 * ToneAmplitude and ToneWindows assume. GStreamer failures come back as text in the result's error
 * field, so callers check that or the complete flag first. Each function that enters GStreamer
 * calls gst_init, which does nothing after the first time.
 */
#include "recording_reader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace recorder_testing {
namespace {

std::string CapsName(GstDiscovererStreamInfo* info) {
  GstCaps* caps = gst_discoverer_stream_info_get_caps(info);
  // The name belongs to the caps, so it is copied into the string before they are released.
  // Missing or empty caps give an empty name.
  std::string name = caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
  if (caps) gst_caps_unref(caps);
  return name;
}

// Runs `description` to its end, handing every sample of the appsink "out"
// to `take`; true when it ended without an error.
bool Drain(const std::string& description, const std::function<void(GstSample*)>& take, std::string& error) {
  GError* parseError = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
  // gst_parse_launch can report an error and still return a partly built pipeline, so the error
  // decides and the pipeline is released if there is one.
  if (parseError != nullptr) {
    error = parseError->message;
    g_clear_error(&parseError);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  bool ended = false;
  // Bounded: a file of a few seconds decodes in well under this.
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!ended && g_get_monotonic_time() < deadline) {
    // Waits up to 50 ms for a sample. While samples keep coming, the bus is not looked at, so
    // frames decoded before an error still reach the callback.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 50 * GST_MSECOND)) {
      take(sample);
      gst_sample_unref(sample);
      continue;
    }
    // Asked only after a pull came back empty. The sink reports the end once its queue is drained,
    // so the last samples are not lost.
    if (gst_app_sink_is_eos(GST_APP_SINK(out))) {
      ended = true;
      break;
    }
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* gerror = nullptr;
      gst_message_parse_error(message, &gerror, nullptr);
      error = gerror ? gerror->message : "error";
      g_clear_error(&gerror);
      gst_message_unref(message);
      break;
    }
  }
  // Covers the deadline passing without a bus error. It relies on the caller handing in an empty
  // error string.
  if (!ended && error.empty()) error = "decoding did not finish";
  gst_object_unref(bus);
  // GStreamer requires an element to be in the NULL state before its last reference is dropped, so
  // this comes before the unrefs.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  return ended;
}

}  // namespace

TrackInfo Discover(const std::string& path) {
  gst_init(nullptr, nullptr);
  TrackInfo result;
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
  if (discoverer == nullptr) {
    result.error = error ? error->message : "no discoverer";
    g_clear_error(&error);
    return result;
  }
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
  g_free(uri);
  // A file that cannot be read may still yield an info object, so its result is checked too, and
  // it is released on this path.
  if (info == nullptr || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
    result.error = error ? error->message : "not understood";
    g_clear_error(&error);
    if (info) g_object_unref(info);
    g_object_unref(discoverer);
    return result;
  }
  // The duration is in nanoseconds: 1,500,000,000 becomes 1.5.
  result.durationSeconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
  GList* videos = gst_discoverer_info_get_video_streams(info);
  // Only the first video stream is described; the audio part below does the same.
  if (videos != nullptr) {
    auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
    result.hasVideo = true;
    result.videoCodec = CapsName(GST_DISCOVERER_STREAM_INFO(video));
    result.width = static_cast<int>(gst_discoverer_video_info_get_width(video));
    result.height = static_cast<int>(gst_discoverer_video_info_get_height(video));
  }
  gst_discoverer_stream_info_list_free(videos);
  GList* audios = gst_discoverer_info_get_audio_streams(info);
  if (audios != nullptr) {
    auto* audio = GST_DISCOVERER_AUDIO_INFO(audios->data);
    result.hasAudio = true;
    result.audioCodec = CapsName(GST_DISCOVERER_STREAM_INFO(audio));
    result.audioChannels = static_cast<int>(gst_discoverer_audio_info_get_channels(audio));
  }
  gst_discoverer_stream_info_list_free(audios);
  g_object_unref(info);
  g_object_unref(discoverer);
  return result;
}

DecodedVideo DecodeVideo(const std::string& path) {
  gst_init(nullptr, nullptr);
  DecodedVideo result;
  // The H.264 caps make any other codec fail instead of being decoded. GRAY8 leaves one brightness
  // byte per pixel, and sync=false decodes at full speed rather than at playback pace.
  const std::string description = "filesrc location=\"" + path +
                                  "\" ! qtdemux name=d d.video_0 ! video/x-h264 ! h264parse ! avdec_h264 "
                                  "! videoconvert ! video/x-raw,format=GRAY8 ! appsink name=out sync=false";
  result.complete = Drain(
      description,
      [&](GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // An unreadable frame is left out of both lists, so times and luma keep matching indices.
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        double sum = 0;
        for (gsize i = 0; i < map.size; ++i) sum += map.data[i];
        gst_buffer_unmap(buffer, &map);
        result.times.push_back(static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND);
        result.luma.push_back(map.size ? sum / static_cast<double>(map.size) : 0);
      },
      result.error);
  return result;
}

DecodedAudio DecodeAudio(const std::string& path) {
  gst_init(nullptr, nullptr);
  DecodedAudio result;
  const std::string description = "filesrc location=\"" + path +
                                  "\" ! qtdemux name=d d.audio_0 ! audio/mpeg,mpegversion=4 ! avdec_aac "
                                  "! audioconvert ! audioresample ! audio/x-raw,format=F32LE,channels=1,rate=48000 "
                                  "! appsink name=out sync=false";
  bool first = true;
  result.complete = Drain(
      description,
      [&](GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // Only the first buffer's time is kept. Later samples are placed purely by count, index
        // 48000 being one second after start.
        if (first) {
          result.start = static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND;
          first = false;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        const auto* samples = reinterpret_cast<const float*>(map.data);
        result.samples.insert(result.samples.end(), samples, samples + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
      },
      result.error);
  return result;
}

double ToneAmplitude(const std::vector<float>& samples, size_t from, size_t to, double frequency) {
  to = std::min(to, samples.size());
  // Covers empty input and a range past the end, and keeps the division below from being by zero.
  if (from >= to) return 0;
  // Goertzel filter at `frequency`.
  const double w = 2 * std::numbers::pi * frequency / 48000.0;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A sine of amplitude A over N samples has magnitude A * N / 2, so 2 / N restores A: 0.5 over
  // 4800 samples gives 1200, and 2 * 1200 / 4800 = 0.5. Rounding can push the power just below
  // zero, hence the max.
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(to - from);
}

std::vector<double> ToneWindows(const std::vector<float>& samples, double frequency) {
  std::vector<double> windows;
  // Windows do not overlap, and an incomplete last one is dropped: 10,000 samples give two windows
  // and leave 400 unused.
  for (size_t from = 0; from + 4800 <= samples.size(); from += 4800) {
    windows.push_back(ToneAmplitude(samples, from, from + 4800, frequency));
  }
  return windows;
}

}  // namespace recorder_testing
