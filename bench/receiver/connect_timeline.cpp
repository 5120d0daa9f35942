/*
 * Turns what GStreamer elements do into a map from step name to wall-clock time. Each new element
 * is matched by factory name, and the ones of interest get signal handlers or pad probes; these
 * report to mark(), which keeps the first time per name. Elements work on their own threads while
 * the bench reads, so the map sits behind a mutex and the key frame size is atomic. A reset
 * empties the results but leaves handlers and probes in place, so it belongs between connections.
 */
#include "connect_timeline.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "new_element_hook.h"

namespace omvia_bench {

namespace {

std::mutex stepsMutex;
std::map<std::string, double> steps;

void mark(const std::string& step) {
  // The clock is read before the lock, so waiting for another thread does not add to the step's
  // time.
  const double now = epochMillisNow();
  std::lock_guard lock(stepsMutex);
  // emplace leaves an existing entry alone: a step marked at 100 and again at 250 stays at 100.
  steps.emplace(step, now);
}

std::string enumNick(GObject* object, const char* property) {
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (param == nullptr || !G_IS_PARAM_SPEC_ENUM(param)) return "?";
  gint value = 0;
  g_object_get(object, property, &value, nullptr);
  GEnumValue* named = g_enum_get_value(G_PARAM_SPEC_ENUM(param)->enum_class, value);
  return named != nullptr ? named->value_nick : "?";
}

// "ice-connection-state" becomes "ice-connection-state connected", and so on.
void onStateNotify(GObject* object, GParamSpec* param, gpointer) {
  std::string name = g_param_spec_get_name(param);
  if (GST_IS_ELEMENT(object)) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(object));
    // webrtcbin's states keep their bare names; dtlsdec's get a prefix, as its connection-state
    // would otherwise share keys with webrtcbin's.
    if (factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), "webrtcbin") != 0) {
      name = std::string(GST_OBJECT_NAME(factory)) + " " + name;
    }
  }
  mark(name + " " + enumNick(object, g_param_spec_get_name(param)));
}

void onLocalCandidate(GstElement*, guint, gchar*, gpointer) { mark("first local candidate"); }

// The step is kept as a bare pointer, so its text must outlive the probe, as string literals do.
struct PadWatch {
  const char* step;
  enum class Kind { Once, KeyFrames, Rtp } kind;
};

std::atomic<size_t> firstKeyFrameSize{0};

// RTP steps are noted per payload type, the first packet's and the first
// packet ending a frame (marker bit): "<step>, pt 96", "<step> (frame end),
// pt 96". They stay watched: several payload types pass one jitter buffer.
void markRtp(const char* step, GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (buffer == nullptr || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  const std::string type = ", pt " + std::to_string(gst_rtp_buffer_get_payload_type(&rtp));
  const bool ends = gst_rtp_buffer_get_marker(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  mark(step + type);
  if (ends) mark(step + std::string(" (frame end)") + type);
}

// The return value sets the probe's life: REMOVE lets the buffer pass and frees the PadWatch, OK
// keeps watching.
GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const auto* watch = static_cast<const PadWatch*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  switch (watch->kind) {
    case PadWatch::Kind::Once:
      mark(watch->step);
      return GST_PAD_PROBE_REMOVE;
    case PadWatch::Kind::Rtp:
      markRtp(watch->step, buffer);
      return GST_PAD_PROBE_OK;
    case PadWatch::Kind::KeyFrames:
      mark(watch->step);
      // A buffer without DELTA_UNIT is a key frame. After delta, delta, key, the plain step has
      // the first buffer's time, the key frame step and the size come from the third, and the
      // probe goes.
      if (buffer == nullptr || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) return GST_PAD_PROBE_OK;
      mark(std::string(watch->step) + " (key frame)");
      firstKeyFrameSize = gst_buffer_get_size(buffer);
      return GST_PAD_PROBE_REMOVE;
  }
  return GST_PAD_PROBE_OK;
}

void watchPad(GstElement* element, const char* pad, PadWatch watch) {
  GstPad* found = gst_element_get_static_pad(element, pad);
  if (found == nullptr) return;
  // The probe outlives this call, so it gets a heap copy of watch, deleted by the notify when the
  // probe goes.
  gst_pad_add_probe(found, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, new PadWatch(watch),
                    [](gpointer data) { delete static_cast<PadWatch*>(data); });
  gst_object_unref(found);
}

// The decoder opens its codec when the stream's format arrives, before the
// first frame.
void watchCaps(GstElement* decoder) {
  GstPad* sink = gst_element_get_static_pad(decoder, "sink");
  if (sink == nullptr) return;
  gst_pad_add_probe(
      sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer) {
        // Events ahead of the caps, such as stream-start, leave the probe waiting.
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        mark("decoder told the format");
        return GST_PAD_PROBE_REMOVE;
      },
      nullptr, nullptr);
  gst_object_unref(sink);
}

void onElementNew(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr) return;
  const std::string name = GST_OBJECT_NAME(factory);
  if (name == "webrtcbin") {
    for (const char* property : {"signaling-state", "ice-gathering-state", "ice-connection-state", "connection-state"}) {
      g_signal_connect(element, (std::string("notify::") + property).c_str(), G_CALLBACK(onStateNotify), nullptr);
    }
    g_signal_connect(element, "on-ice-candidate", G_CALLBACK(onLocalCandidate), nullptr);
  } else if (name == "dtlsdec") {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "connection-state") != nullptr) {
      g_signal_connect(element, "notify::connection-state", G_CALLBACK(onStateNotify), nullptr);
    }
  } else if (name == "nicesrc") {
    watchPad(element, "src", {"first packet from the network", PadWatch::Kind::Once});
  } else if (name == "rtpjitterbuffer") {
    watchPad(element, "sink", {"first RTP into the jitter buffer", PadWatch::Kind::Rtp});
    watchPad(element, "src", {"first RTP out of the jitter buffer", PadWatch::Kind::Rtp});
  } else if (name == "rtph264depay" || name == "rtph265depay" || name == "rtpvp8depay") {
    watchPad(element, "src", {"first coded frame out of the depayloader", PadWatch::Kind::Once});
  } else if (name == "avdec_h264" || name == "avdec_h265" || name == "vp8dec") {
    watchCaps(element);
    watchPad(element, "sink", {"first coded frame at the decoder", PadWatch::Kind::KeyFrames});
    watchPad(element, "src", {"first decoded picture", PadWatch::Kind::Once});
  }
}

}  // namespace

void watchConnectionSteps() {
  // The static initialiser runs once, so repeated calls do not register onElementNew again and
  // double the probes; the comma gives the void call a value to store.
  static const bool watching = (onEveryNewElement(onElementNew), true);
  (void)watching;
}

// Once and KeyFrames probes that have fired are not put back, so their steps need newly made
// elements to show up again.
void resetConnectionSteps() {
  std::lock_guard lock(stepsMutex);
  steps.clear();
  firstKeyFrameSize = 0;
}

size_t firstKeyFrameBytes() { return firstKeyFrameSize; }

void markConnectionStep(const std::string& step) { mark(step); }

std::map<std::string, double> connectionSteps() {
  // Copied under the lock, so the caller can iterate while probes keep marking.
  std::lock_guard lock(stepsMutex);
  return steps;
}

double epochMillisNow() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace omvia_bench
