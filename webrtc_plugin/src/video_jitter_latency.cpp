#include "video_jitter_latency.h"

#include <gst/rtp/gstrtpbuffer.h>

namespace omvia_webrtc {

void VideoPayloadTypes::set(std::set<int> types) {
  std::lock_guard lock(mutex_);
  types_ = std::move(types);
}

bool VideoPayloadTypes::contains(int type) const {
  std::lock_guard lock(mutex_);
  return types_.count(type) > 0;
}

namespace {

// A jitter buffer holds its first packet for its whole latency, in case an
// earlier one is still on its way, before it hands anything on: 300 ms more
// before the first picture. It starts at once instead when this many
// packets in a row have come; a sender sends a key frame's packets in order
// and in bursts, so these come within a millisecond or two.
constexpr guint kStartAfterPackets = 4;

struct Watch {
  std::shared_ptr<const VideoPayloadTypes> video;
  guint latencyMs;
};

// Looks at the first packet entering a jitter buffer, then goes away.
GstPadProbeReturn onFirstPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (buffer == nullptr || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
  const int payloadType = gst_rtp_buffer_get_payload_type(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  if (watch->video->contains(payloadType)) {
    GstObject* jitterBuffer = gst_pad_get_parent(pad);
    if (jitterBuffer != nullptr) {
      // Retransmissions are asked for once a later packet shows the gap, not
      // when the next packet is merely later than guessed: the packets of a
      // paced picture come later than that every time.
      g_object_set(jitterBuffer, "latency", watch->latencyMs, "rtx-next-seqnum", FALSE, "faststart-min-packets",
                   kStartAfterPackets, nullptr);
      gst_object_unref(jitterBuffer);
    }
  } else if (GstObject* jitterBuffer = gst_pad_get_parent(pad)) {
    // Every transceiver asks for retransmissions (left to the video one only,
    // video's requests stopped too), and webrtcbin passes that on to every
    // jitter buffer. Senders do not retransmit sound (a browser's Opus offer
    // lists no "nack"): a sound jitter buffer asking anyway kept a timer
    // running for the successor of every packet and requested lost ones
    // nothing answers.
    g_object_set(jitterBuffer, "do-retransmission", FALSE, nullptr);
    gst_object_unref(jitterBuffer);
  }
  return GST_PAD_PROBE_REMOVE;
}

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  GstPad* sink = gst_element_get_static_pad(jitterBuffer, "sink");
  if (sink == nullptr) return;
  gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, onFirstPacket, new Watch(*watch),
                    [](gpointer data) { delete static_cast<Watch*>(data); });
  gst_object_unref(sink);
}

}  // namespace

void lengthenVideoJitterBuffers(GstElement* webrtc, std::shared_ptr<const VideoPayloadTypes> video,
                                guint videoLatencyMs) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (rtpbin == nullptr) return;
  g_signal_connect_data(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer),
                        new Watch{std::move(video), videoLatencyMs},
                        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
  gst_object_unref(rtpbin);
}

}  // namespace omvia_webrtc
