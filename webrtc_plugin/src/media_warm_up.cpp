/*
 * Loads a fixed list of elements by name, then runs a one-frame test pipeline to its end. Failures
 * are silent: a missing element or a pipeline that cannot be built is skipped, and nothing is kept
 * afterwards.
 */
#include "media_warm_up.h"

#include <gst/gst.h>

#include <initializer_list>

namespace omvia_webrtc {

namespace {

void loadFeature(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (factory == nullptr) return;
  // Loading returns a reference of its own, so both it and the factory are released.
  if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) gst_object_unref(loaded);
  gst_object_unref(factory);
}

void convertOneFrame() {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=64,height=64 ! videoconvert ! "
      "video/x-raw,format=BGRA ! fakesink",
      &error);
  // Parsing can report an error and still return a pipeline, so the pointer decides, not the
  // error.
  g_clear_error(&error);
  if (pipeline == nullptr) return;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks until the single frame has passed or an error comes, for five seconds at most.
    if (GstMessage* done = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND,
                                                      GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
      gst_message_unref(done);
    }
    gst_object_unref(bus);
  }
  // An element must be back in the NULL state before its last reference goes, even after a failed
  // start.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace

void warmUpMediaElements() {
  for (const char* name : {"queue", "rtph264depay", "h264parse", "avdec_h264", "rtph265depay", "h265parse",
                           "avdec_h265", "rtpvp8depay", "vp8dec", "videoconvert", "capsfilter", "appsink",
                           "rtpopusdepay", "opusdec", "audioconvert", "audioresample", "volume"}) {
    loadFeature(name);
  }
  convertOneFrame();
}

}  // namespace omvia_webrtc
