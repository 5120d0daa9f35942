#include "feedback_pace.h"

namespace omvia_webrtc {

namespace {

// The session bandwidth the RTCP interval is figured from, in bits a second:
// reports about every 70 ms.
constexpr double kSessionBandwidth = 500'000;

}  // namespace

void paceFeedback(GstElement* webrtc, unsigned sessions) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (rtpbin == nullptr) return;
  for (guint id = 0; id < sessions; ++id) {
    GstElement* session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-session", id, &session);
    if (session == nullptr) continue;
    g_object_set(session, "bandwidth", kSessionBandwidth, nullptr);
    gst_object_unref(session);
  }
  gst_object_unref(rtpbin);
}

}  // namespace omvia_webrtc
