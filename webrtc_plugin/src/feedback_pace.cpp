#include "feedback_pace.h"

namespace omvia_webrtc {

namespace {

// The session bandwidth the RTCP interval is figured from, in bits a second:
// reports about every 70 ms.
constexpr double kSessionBandwidth = 500'000;
// Congestion-control (transport-wide) feedback is gathered for this long
// before it is sent. Left unset, a session reports after every picture's last
// packet, each report a compound RTCP packet of its own to build, encrypt and
// send: 30 a second for each phone. Senders' bandwidth estimators are made
// for a report about every 100 ms.
constexpr GstClockTime kCongestionFeedbackInterval = 100 * GST_MSECOND;

}  // namespace

void paceFeedback(GstElement* webrtc, unsigned sessions) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (rtpbin == nullptr) return;
  for (guint id = 0; id < sessions; ++id) {
    GstElement* session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-session", id, &session);
    if (session == nullptr) continue;
    g_object_set(session, "bandwidth", kSessionBandwidth, nullptr);
    GObject* internal = nullptr;
    g_object_get(session, "internal-session", &internal, nullptr);
    if (internal != nullptr &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(internal), "twcc-feedback-interval") != nullptr) {
      g_object_set(internal, "twcc-feedback-interval", kCongestionFeedbackInterval, nullptr);
    }
    if (internal != nullptr) g_object_unref(internal);
    gst_object_unref(session);
  }
  gst_object_unref(rtpbin);
}

}  // namespace omvia_webrtc
