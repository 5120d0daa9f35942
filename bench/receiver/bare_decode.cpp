#include "bare_decode.h"

#include <gst/gst.h>

#include <chrono>
#include <sstream>

#include "process_cpu.h"

namespace omvia_bench {

namespace {

// Plays a pipeline to its end, measuring this process's CPU from the first
// decoded picture on (prerolled: plugins loaded, decoder open) to the end.
BareDecode playMeasured(const std::string& description) {
  BareDecode result;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    result.error = error != nullptr ? error->message : "the pipeline does not parse";
    g_clear_error(&error);
    return result;
  }
  g_clear_error(&error);
  GstBus* bus = gst_element_get_bus(pipeline);
  auto waitFor = [&](GstMessageType type) {
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(type | GST_MESSAGE_ERROR));
    if (message == nullptr) {
      result.error = "the pipeline did not get on in two minutes";
    } else {
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        result.error = failure != nullptr ? failure->message : "pipeline error";
        g_clear_error(&failure);
      }
      gst_message_unref(message);
    }
    return result.error.empty();
  };
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  if (waitFor(GST_MESSAGE_ASYNC_DONE)) {
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (waitFor(GST_MESSAGE_EOS)) {
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
      result.cpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / wall;
      guint64 frames = 0;
      if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink")) {
        GstStructure* stats = nullptr;
        g_object_get(sink, "stats", &stats, nullptr);
        if (stats != nullptr) {
          gst_structure_get_uint64(stats, "rendered", &frames);
          gst_structure_free(stats);
        }
        gst_object_unref(sink);
      }
      result.fps = double(frames) / wall;
    }
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

}  // namespace

BareDecode decodeRecording(const std::string& file) {
  gst_init(nullptr, nullptr);
  // The receiver's video branch from the depayloader on (gst_peer_connection.cpp:
  // the decoder as configureDecoder sets it, then I420), the sink paced
  // instead of its jitter buffer. Behind a live source the decoder threads
  // by slices only, never by frames; this file is not live, so it is told.
  return playMeasured("filesrc location=\"" + file +
                      "\" ! matroskademux ! h264parse ! avdec_h264 output-corrupt=false max-errors=-1 thread-type=slice"
                      " ! videoconvert ! video/x-raw,format=I420 ! fakesink name=sink sync=true");
}

std::string toLine(const BareDecode& decode) {
  if (!decode.error.empty()) return "error " + decode.error;
  std::ostringstream line;
  line << "ok " << decode.cpuPercent << ' ' << decode.fps;
  return line.str();
}

void BareDecodeChild::start(const QString& program, const QString& file) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(program, {QStringLiteral("--bare-decode"), file});
}

BareDecode BareDecodeChild::wait() {
  BareDecode result;
  if (!finished()) process_.waitForFinished(120000);
  if (!finished() || process_.exitStatus() != QProcess::NormalExit) {
    process_.kill();
    process_.waitForFinished(5000);
    result.error = "the bare decode process did not finish";
    return result;
  }
  std::istringstream line(process_.readAllStandardOutput().trimmed().toStdString());
  std::string status;
  line >> status;
  if (status == "ok" && line >> result.cpuPercent >> result.fps) return result;
  std::getline(line, result.error);
  if (result.error.empty()) result.error = "the bare decode process printed nothing";
  return result;
}

}  // namespace omvia_bench
