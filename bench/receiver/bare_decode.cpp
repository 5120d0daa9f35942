#include "bare_decode.h"

#include <gst/gst.h>

#include <chrono>

#include "process_cpu.h"

namespace omvia_bench {

namespace {

// Runs a pipeline to its end; an error message, or empty.
std::string runToEnd(const std::string& description, guint64* frames = nullptr) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    std::string message = error != nullptr ? error->message : "the pipeline does not parse";
    g_clear_error(&error);
    return message;
  }
  g_clear_error(&error);
  std::string result;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (message == nullptr) {
    result = "the pipeline did not finish in two minutes";
  } else {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* failure = nullptr;
      gst_message_parse_error(message, &failure, nullptr);
      result = failure != nullptr ? failure->message : "pipeline error";
      g_clear_error(&failure);
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  if (frames != nullptr) {
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink")) {
      GstStructure* stats = nullptr;
      g_object_get(sink, "stats", &stats, nullptr);
      if (stats != nullptr) {
        gst_structure_get_uint64(stats, "rendered", frames);
        gst_structure_free(stats);
      }
      gst_object_unref(sink);
    }
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

}  // namespace

BareDecode measureBareDecode(const std::string& directory, int kbps, int fps, int seconds) {
  BareDecode result;
  const std::string file = directory + "/noise-720p.mkv";
  const int frames = seconds * fps;
  result.error = runToEnd("videotestsrc pattern=snow num-buffers=" + std::to_string(frames) +
                          " ! video/x-raw,format=I420,width=1280,height=720,framerate=" + std::to_string(fps) + "/1"
                          " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=300 bitrate=" +
                          std::to_string(kbps) + " ! video/x-h264,profile=constrained-baseline ! matroskamux ! filesink location=" +
                          file);
  if (!result.error.empty()) return result;
  const double cpuBefore = processCpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  guint64 decoded = 0;
  result.error = runToEnd("filesrc location=" + file +
                              " ! matroskademux ! h264parse ! avdec_h264 ! fakesink name=sink sync=true",
                          &decoded);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  result.cpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
  result.fps = double(decoded) / wall;
  return result;
}

}  // namespace omvia_bench
