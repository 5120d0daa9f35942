/*
 * Ties one KeyFrameGate to three buffer probes on a video branch. The packet probe reports each
 * RTP packet and sends a request when one is due, the frame probe drops what the gate refuses, and
 * the picture probe reports decoder output. Each probe owns heap data with a share of the gate,
 * which its destroy callback frees.
 */
#include "key_frame_recovery.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include "rtp_frame_start.h"

namespace omvia_webrtc {

namespace {

// Holds its own copy of the encoding, since the probe lives on after the installing call has
// returned.
struct PacketWatch {
  std::shared_ptr<KeyFrameGate> gate;
  std::string encoding;
};

std::optional<uint64_t> ptsOf(GstBuffer* buffer) {
  // GStreamer marks an unknown time with the largest 64-bit value, which the gate would otherwise
  // take as later than any real frame.
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return std::nullopt;
  return GST_BUFFER_PTS(buffer);
}

GstPadProbeReturn onPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* watch = static_cast<PacketWatch*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  // A buffer that does not map as RTP passes on without the gate hearing of it.
  if (buffer == nullptr || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
  const uint16_t sequence = gst_rtp_buffer_get_seq(&rtp);
  const bool begins = rtpPayloadBeginsFrame(watch->encoding, static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp)),
                                            gst_rtp_buffer_get_payload_len(&rtp));
  // The payload pointer is valid only while mapped, so the frame start has to be worked out before
  // this.
  gst_rtp_buffer_unmap(&rtp);
  const auto now = KeyFrameGate::Clock::now();
  // Reporting comes before asking, so a gap revealed by this packet can lead to a request at once.
  watch->gate->onPacket(sequence, ptsOf(buffer), begins, now);
  if (watch->gate->takeRequest(now)) {
    // A picture loss indication; FIR (all headers) is for senders that
    // ignore PLI, which WebRTC senders do not.
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE,
                                                                         guint(watch->gate->requestsSent())));
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onCodedFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* gate = static_cast<KeyFrameGate*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (buffer == nullptr) return GST_PAD_PROBE_OK;
  // GStreamer flags frames that depend on others as delta units; a frame without the flag is a key
  // frame.
  const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  // Dropping discards only this buffer; the stream carries on with the next one.
  return gate->admit(key, ptsOf(buffer), KeyFrameGate::Clock::now()) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstPadProbeReturn onPicture(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<KeyFrameGate*>(data)->onDecoded(KeyFrameGate::Clock::now());
  return GST_PAD_PROBE_OK;
}

// Frees the heap-allocated shared_ptr, not the object itself, which lives on while others hold it.
template <typename T>
void releaseShared(gpointer data) {
  delete static_cast<std::shared_ptr<T>*>(data);
}

}  // namespace

std::shared_ptr<KeyFrameGate> installKeyFrameRecovery(GstPad* rtpPad, GstPad* decoderSink, GstPad* decoderSource,
                                                      const std::string& encoding) {
  auto gate = std::make_shared<KeyFrameGate>();
  // GStreamer runs the last argument when the probe goes away, which deletes the watch.
  gst_pad_add_probe(rtpPad, GST_PAD_PROBE_TYPE_BUFFER, onPacket, new PacketWatch{gate, encoding},
                    [](gpointer data) { delete static_cast<PacketWatch*>(data); });
  // Each probe keeps the gate alive for as long as its pad may call it.
  auto* forFrames = new std::shared_ptr<KeyFrameGate>(gate);
  gst_pad_add_probe(decoderSink, GST_PAD_PROBE_TYPE_BUFFER,
                    [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                      return onCodedFrame(pad, info, static_cast<std::shared_ptr<KeyFrameGate>*>(data)->get());
                    },
                    forFrames, releaseShared<KeyFrameGate>);
  auto* forPictures = new std::shared_ptr<KeyFrameGate>(gate);
  gst_pad_add_probe(decoderSource, GST_PAD_PROBE_TYPE_BUFFER,
                    [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                      return onPicture(pad, info, static_cast<std::shared_ptr<KeyFrameGate>*>(data)->get());
                    },
                    forPictures, releaseShared<KeyFrameGate>);
  return gate;
}

}  // namespace omvia_webrtc
