/*
 * Copies the H.264 buffers leaving one rtph264depay into a separate writer pipeline that muxes
 * them into a file. While a tap is active, a hook puts a probe on the output of each new
 * depayloader; after arm(), the first pad to deliver a usable key frame is claimed and the others
 * are ignored. Probes run on streaming threads, so they share State with the caller under its
 * mutex. The calls go in the order construct, arm(), finish(), where finish() sends end of stream
 * and waits for the writer.
 */
#include "stream_tap.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "new_element_hook.h"

struct omvia_bench::StreamTap::State {
  std::mutex mutex;
  std::string file;
  bool armed = false;
  bool finished = false;
  GstPad* claimed = nullptr;  // the depayloader output being recorded
  GstElement* writer = nullptr;
  // PTS of the claiming key frame, subtracted from later timestamps so that the file starts at
  // zero.
  GstClockTime first = GST_CLOCK_TIME_NONE;
  int frames = 0;
};

namespace {

using State = omvia_bench::StreamTap::State;

// The one tap of this process: tracer hooks cannot be taken back, so the
// hook finds its tap here and does nothing once none is set.
std::atomic<State*> active{nullptr};

GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  State* state = active.load();
  if (state == nullptr) return GST_PAD_PROBE_REMOVE;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  std::lock_guard lock(state->mutex);
  if (state->finished) return GST_PAD_PROBE_REMOVE;
  if (!state->armed || (state->claimed != nullptr && state->claimed != pad)) return GST_PAD_PROBE_OK;
  if (state->claimed == nullptr) {
    // The file has to open on a picture that decodes by itself and has a time to count from. Any
    // other buffer leaves the pad unclaimed, and a later one is tried.
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT) || !GST_BUFFER_PTS_IS_VALID(buffer)) {
      return GST_PAD_PROBE_OK;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) return GST_PAD_PROBE_OK;
    GstElement* source = gst_bin_get_by_name(GST_BIN(state->writer), "source");
    gst_app_src_set_caps(GST_APP_SRC(source), caps);
    gst_object_unref(source);
    gst_caps_unref(caps);
    state->claimed = pad;
    state->first = GST_BUFFER_PTS(buffer);
  }
  if (!GST_BUFFER_PTS_IS_VALID(buffer) || GST_BUFFER_PTS(buffer) < state->first) return GST_PAD_PROBE_OK;
  GstBuffer* copy = gst_buffer_copy(buffer);  // shares the memory, owns its timestamps
  GST_BUFFER_PTS(copy) = GST_BUFFER_PTS(buffer) - state->first;
  // Clock times are unsigned, so an earlier DTS would wrap to a huge value. With first at 5.00 s,
  // a DTS of 5.04 s becomes 0.04 s, while 4.96 s becomes NONE.
  GST_BUFFER_DTS(copy) = GST_BUFFER_DTS_IS_VALID(buffer) && GST_BUFFER_DTS(buffer) >= state->first
                             ? GST_BUFFER_DTS(buffer) - state->first
                             : GST_CLOCK_TIME_NONE;
  GstElement* source = gst_bin_get_by_name(GST_BIN(state->writer), "source");
  // The push takes ownership of the copy even when it is refused, so there is no unref here. The
  // mutex is still held, which keeps finish() from sending end of stream between the finished
  // check and this push.
  if (gst_app_src_push_buffer(GST_APP_SRC(source), copy) == GST_FLOW_OK) ++state->frames;
  gst_object_unref(source);
  return GST_PAD_PROBE_OK;
}

void onElementNew(GstElement* element) {
  if (active.load() == nullptr) return;
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr || std::strcmp(GST_OBJECT_NAME(factory), "rtph264depay") != 0) return;
  GstPad* source = gst_element_get_static_pad(element, "src");
  if (source == nullptr) return;
  gst_pad_add_probe(source, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, nullptr, nullptr);
  gst_object_unref(source);
}

}  // namespace

namespace omvia_bench {

StreamTap::StreamTap(std::string file) : state_(new State) {
  state_->file = std::move(file);
  gst_init(nullptr, nullptr);
  active = state_;
  // A function-local static is initialised once per process, so a later tap reuses the hook and
  // only replaces the active pointer.
  static const bool watching = (onEveryNewElement(onElementNew), true);
  (void)watching;
}

StreamTap::~StreamTap() {
  finish();
  active = nullptr;
  if (state_->writer != nullptr) gst_object_unref(state_->writer);
  delete state_;
}

void StreamTap::arm() {
  std::lock_guard lock(state_->mutex);
  if (state_->writer != nullptr) return;
  // The depayloader's own caps on the source; the parser converts for the muxer.
  GError* error = nullptr;
  state_->writer = gst_parse_launch(
      ("appsrc name=source format=time ! h264parse ! matroskamux ! filesink location=\"" + state_->file + "\"").c_str(),
      &error);
  g_clear_error(&error);
  if (state_->writer == nullptr) return;
  gst_element_set_state(state_->writer, GST_STATE_PLAYING);
  // Set only once the writer exists, so onBuffer can use the writer without a null check.
  state_->armed = true;
}

std::string StreamTap::finish() {
  GstElement* writer = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->finished) return {};
    state_->finished = true;
    if (state_->writer == nullptr) return "the recorder does not start (appsrc, h264parse, matroskamux)";
    if (state_->claimed == nullptr) {
      gst_element_set_state(state_->writer, GST_STATE_NULL);
      return "no H.264 key frame reached a depayloader";
    }
    // The wait below can last ten seconds, so it runs without the mutex, which probes and frames()
    // also take. With finished already set, no probe pushes another buffer.
    writer = state_->writer;
  }
  GstElement* source = gst_bin_get_by_name(GST_BIN(writer), "source");
  gst_app_src_end_of_stream(GST_APP_SRC(source));
  gst_object_unref(source);
  GstBus* bus = gst_element_get_bus(writer);
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string result;
  if (message == nullptr) result = "the recording did not end in ten seconds";
  if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    result = failure != nullptr ? failure->message : "recording error";
    g_clear_error(&failure);
  }
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  // Reached after a timeout or an error too, since an element must be in the NULL state before its
  // last reference goes.
  gst_element_set_state(writer, GST_STATE_NULL);
  return result;
}

int StreamTap::frames() const {
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

}  // namespace omvia_bench
