// GLib's headers first: they use names that Qt's headers define as macros.
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include "pulse_listener.h"

#include "feedwire/messages.h"
#include "rise_detector.h"
#include "sender_clock.h"
#include "signaling_server_session.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace phone_sim {

namespace {

// A picture's rows below the frame counter's squares count for its luma.
constexpr int kCounterRows = 16;
// A beep starts at the first sample this loud after 50 ms below kQuiet.
constexpr double kLoud = 0.1;
constexpr double kQuiet = 0.02;
// 48000 / 20 = 2400 samples, which is 50 ms at 48 kHz.
constexpr size_t kQuietSamples = 48000 / 20;
// RTP time stamps of the last packets, to find a decoded buffer's.
constexpr size_t kPacketsKept = 512;
// At the 48 kHz audio clock 5 ms are 240 samples.
constexpr GstClockTimeDiff kPtsTolerance = 5 * GST_MSECOND;
// The Opus encoder looks 312 samples (6.5 ms at 48 kHz) ahead: the decoder's
// output for a packet stamped R begins with the sound captured at R - 312.
constexpr uint32_t kOpusLookAhead = 312;

// The decoding branch for one received stream; its last element is "sink".
const char* decoderFor(const std::string& encoding) {
  // GRAY8 is one byte of luma per pixel, the layout meanLuma() reads. With sync=false the sink
  // takes buffers as soon as they are decoded instead of waiting for their presentation time.
  if (encoding == "H264") return "rtph264depay ! avdec_h264 ! videoconvert ! video/x-raw,format=GRAY8 ! fakesink name=sink sync=false";
  if (encoding == "VP8") return "rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=GRAY8 ! fakesink name=sink sync=false";
  // One float for each instant: mono output lets onDecoded() use a sample's index as its distance
  // from the start of the buffer.
  if (encoding == "OPUS") return "rtpopusdepay ! opusdec ! audioconvert ! audio/x-raw,format=F32LE,channels=1 ! fakesink name=sink sync=false";
  return nullptr;
}

// webrtcbin's ICE agent listens on loopback only.
void listenOnLoopback(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (ice == nullptr) return;
  NiceAgent* agent = nullptr;
  // Asking for a property that does not exist would make GLib warn, so it is looked up first.
  // Without it the agent stays null and its addresses are left as they are.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) g_object_get(ice, "agent", &agent, nullptr);
  g_object_unref(ice);
  if (agent == nullptr) return;
  NiceAddress address;
  nice_address_init(&address);
  // Once an address is added by hand, libnice uses it instead of gathering from all the
  // interfaces. That has to happen before gathering starts, so the constructor calls this before
  // the pipeline plays.
  if (nice_address_set_from_string(&address, "127.0.0.1")) nice_agent_add_local_address(agent, &address);
  g_object_unref(agent);
}

// Averages every second pixel of every second row, a quarter of the area: for 640x480 that is 232
// rows of 320 pixels. Unreadable caps or buffers, and pictures of 16 rows or fewer, give 0, which
// reads as black.
double meanLuma(GstBuffer* buffer, GstCaps* caps) {
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return 0;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return 0;
  const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
  // Rows may be padded, so the next one starts a stride further on and not a width.
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  double sum = 0;
  size_t count = 0;
  for (int y = kCounterRows; y < height; y += 2) {
    const guint8* row = map.data + size_t(y) * stride;
    for (int x = 0; x < width; x += 2, ++count) sum += row[x];
  }
  gst_buffer_unmap(buffer, &map);
  return count ? sum / count : 0;
}

}  // namespace

// What is known about one received pad. The pad probes keep a raw pointer to it, so it lives
// behind a unique_ptr and stays in place when the list of streams grows. The streaming threads
// fill in the SSRC, packets and onsets under the owner's mutex_; the detector is used by the
// decoding thread alone and needs no lock.
struct PulseListener::Stream {
  PulseListener* owner;
  bool video;
  uint32_t ssrc = 0;
  bool ssrcKnown = false;
  std::deque<std::pair<GstClockTime, uint32_t>> packets;  // PTS -> RTP time stamp
  RiseDetector rises;
  std::vector<uint32_t> onsets;  // RTP time stamps of the rises
};

PulseListener::PulseListener(std::shared_ptr<feedwire::SenderSession> session, int whiteLuma)
    : session_(session), whiteLuma_(whiteLuma) {
  // The signal handlers and the loopback address are in place before the pipeline plays, and the
  // session's messages are connected last, so an offer finds webrtcbin ready. Without webrtcbin
  // the constructor stops early and leaves the reason in error().
  gst_init(nullptr, nullptr);
  pipeline_ = gst_pipeline_new(nullptr);
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  if (webrtc_ == nullptr) {
    fail("GStreamer's webrtcbin is not installed");
    return;
  }
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  listenOnLoopback(webrtc_);
  // webrtcbin keeps its RTP session inside and does not pass sender reports on, so they are read
  // by a probe on the inner rtpbin's RTCP input pads, which appear as they are requested.
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
    // Every RTCP packet that reaches the session, before the session reads it.
    g_signal_connect(rtpbin, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
                       if (!g_str_has_prefix(GST_PAD_NAME(pad), "recv_rtcp_sink_")) return;
                       gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, +[](GstPad*, GstPadProbeInfo* info, gpointer self) {
                         static_cast<PulseListener*>(self)->onRtcp(GST_PAD_PROBE_INFO_BUFFER(info));
                         return GST_PAD_PROBE_OK;
                       }, self, nullptr);
                     }), this);
    gst_object_unref(rtpbin);
  }
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
                     static_cast<PulseListener*>(self)->onPadAdded(pad);
                   }), this);
  // Emitted on a GStreamer thread, so the candidate goes through sendLater() to reach the session
  // on its own thread.
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer self) {
                     static_cast<PulseListener*>(self)->sendLater(
                         feedwire::IceMessage{candidate, std::nullopt, int(mline)});
                   }), this);
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) fail("the pipeline does not start");
  QObject::connect(session.get(), &feedwire::SenderSession::messages, &context_,
                   [this](const feedwire::OmviaMessage& message) { onMessage(message); });
}

PulseListener::~PulseListener() {
  QObject::disconnect(&context_, nullptr, nullptr, nullptr);
  if (pipeline_ != nullptr) {
    // Stopping the pipeline ends its streaming threads, so the probes no longer run when the
    // streams they point to are destroyed.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
}

// Keeps the first failure, since later ones may just follow from it. It locks mutex_ itself, so
// callers must not hold that lock.
void PulseListener::fail(std::string message) {
  std::lock_guard lock(mutex_);
  if (error_.empty()) error_ = std::move(message);
}

std::string PulseListener::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void PulseListener::sendLater(feedwire::OmviaMessage message) {
  auto session = session_.lock();
  if (!session) return;
  // The call is queued to the session's thread. It captures the weak pointer, so a waiting message
  // does not keep the session alive.
  QMetaObject::invokeMethod(session.get(), [weak = session_, message = std::move(message)] {
    if (auto session = weak.lock()) session->send(message);
  }, Qt::QueuedConnection);
}

void PulseListener::onMessage(const feedwire::OmviaMessage& message) {
  if (webrtc_ == nullptr) return;
  if (const auto* offer = message.as<feedwire::OfferMessage>()) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(offer->sdp.c_str(), &sdp);
    // The description takes over the parsed SDP, so freeing the description below frees both.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    // The answer is made in steps, each started by the promise of the one before: the remote
    // description is set, onOfferSet() asks for an answer, and onAnswerCreated() applies it and
    // sends it to the phone. Nothing here blocks the thread that delivers the messages.
    g_signal_emit_by_name(webrtc_, "set-remote-description", description,
                          gst_promise_new_with_change_func(onOfferSet, this, nullptr));
    gst_webrtc_session_description_free(description);
  } else if (const auto* ice = message.as<feedwire::IceMessage>()) {
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(ice->sdpMLineIndex.value_or(0)), ice->candidate.c_str());
  }
}

void PulseListener::onOfferSet(GstPromise* promise, gpointer data) {
  auto* self = static_cast<PulseListener*>(data);
  gst_promise_unref(promise);
  g_signal_emit_by_name(self->webrtc_, "create-answer", nullptr,
                        gst_promise_new_with_change_func(onAnswerCreated, self, nullptr));
}

void PulseListener::onAnswerCreated(GstPromise* promise, gpointer data) {
  auto* self = static_cast<PulseListener*>(data);
  GstWebRTCSessionDescription* answer = nullptr;
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    // This copies the answer out of the reply, so it outlives the promise released below and has
    // to be freed at the end.
    gst_structure_get(gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
  }
  gst_promise_unref(promise);
  if (answer == nullptr) {
    self->fail("webrtcbin made no answer to the phone's offer");
    return;
  }
  g_signal_emit_by_name(self->webrtc_, "set-local-description", answer, nullptr);
  gchar* text = gst_sdp_message_as_text(answer->sdp);
  self->sendLater(feedwire::AnswerMessage{text});
  g_free(text);
  gst_webrtc_session_description_free(answer);
}

void PulseListener::onPadAdded(GstPad* pad) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A pad may not have its final caps yet when it appears; the query then gives those it can
  // offer.
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  // A missing field comes back as a null pointer, which must not reach std::string.
  const std::string encoding = gst_structure_get_string(structure, "encoding-name") ?: "";
  const bool video = g_strcmp0(gst_structure_get_string(structure, "media"), "video") == 0;
  gst_caps_unref(caps);
  const char* description = decoderFor(encoding);
  if (description == nullptr) {
    fail("no decoder for " + encoding);
    return;
  }
  GError* error = nullptr;
  // TRUE gives the bin a ghost pad for its unlinked input. That pad is also called "sink", like
  // the last element inside: the element is looked up for the second probe, the pad for the link.
  GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
  if (bin == nullptr) {
    fail(std::string("decoder: ") + (error ? error->message : "?"));
    g_clear_error(&error);
    return;
  }
  Stream* stream;
  {
    std::lock_guard lock(mutex_);
    streams_.push_back(std::make_unique<Stream>(Stream{
        this, video, 0, false, {},
        video ? RiseDetector(whiteLuma_, whiteLuma_, 1) : RiseDetector(kQuiet, kLoud, kQuietSamples), {}}));
    stream = streams_.back().get();
  }
  // Attached before the pad is linked, so the first packet is already recorded when its decoded
  // buffer arrives.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    stream->owner->onRtp(*stream, GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }, stream, nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, +[](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    stream->owner->onDecoded(*stream, pad, GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }, stream, nullptr);
  gst_object_unref(sinkPad);
  gst_object_unref(sink);
  gst_bin_add(GST_BIN(pipeline_), bin);
  // The new bin has to reach the running pipeline's state before the link lets data in; a bin that
  // is still stopped would refuse the buffers.
  gst_element_sync_state_with_parent(bin);
  GstPad* input = gst_element_get_static_pad(bin, "sink");
  if (gst_pad_link(pad, input) != GST_PAD_LINK_OK) fail("cannot link the " + encoding + " decoder");
  gst_object_unref(input);
}

// Notes which RTP time stamp belongs to which buffer time, before the depayloader drops the RTP
// header. The oldest entry goes once more than 512 are kept.
void PulseListener::onRtp(Stream& stream, GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  const uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  const uint32_t time = gst_rtp_buffer_get_timestamp(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  std::lock_guard lock(mutex_);
  stream.ssrc = ssrc;
  stream.ssrcKnown = true;
  stream.packets.emplace_back(GST_BUFFER_PTS(buffer), time);
  if (stream.packets.size() > kPacketsKept) stream.packets.pop_front();
}

// Looks for the start of a flash or beep in a decoded buffer and stores it in RTP time. Decoded
// buffers no longer carry that time, so it is taken from the packet nearest in presentation time,
// at most 5 ms away: with packets at 20 and 40 ms, a buffer at 41 ms gets the stamp of the second.
void PulseListener::onDecoded(Stream& stream, GstPad* pad, GstBuffer* buffer) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  std::optional<uint32_t> rtpTime;
  {
    std::lock_guard lock(mutex_);
    // The audio decoder counts its output's times from the samples, which
    // may stray from its input's by a little.
    GstClockTimeDiff best = kPtsTolerance;
    for (const auto& [packetPts, packetRtp] : stream.packets) {
      const GstClockTimeDiff distance = std::abs(GST_CLOCK_DIFF(packetPts, pts));
      // Equal distances take the later entry; the packets of one video frame share their time
      // stamp, so it does not matter which of them is found.
      if (distance <= best) {
        best = distance;
        rtpTime = packetRtp;
      }
    }
  }
  if (!rtpTime) return;  // not a buffer that came from a packet still known
  if (stream.video) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const double luma = meanLuma(buffer, caps);
    if (caps) gst_caps_unref(caps);
    if (stream.rises.feed(luma)) {
      std::lock_guard lock(mutex_);
      stream.onsets.push_back(*rtpTime);
    }
    return;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const auto* samples = reinterpret_cast<const float*>(map.data);
  const size_t count = map.size / sizeof(float);
  // Collected locally first, so the lock is not held while the samples are examined.
  std::vector<uint32_t> onsets;
  for (size_t i = 0; i < count; ++i) {
    // For a packet stamped 10000, a rise at sample 500 gives 10000 + 500 - 312 = 10188. Unsigned
    // arithmetic wraps around at 2^32 just as RTP time stamps do.
    if (stream.rises.feed(std::fabs(samples[i]))) onsets.push_back(*rtpTime + uint32_t(i) - kOpusLookAhead);
  }
  gst_buffer_unmap(buffer, &map);
  std::lock_guard lock(mutex_);
  stream.onsets.insert(stream.onsets.end(), onsets.begin(), onsets.end());
}

void PulseListener::onRtcp(GstBuffer* buffer) {
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return;
  GstRTCPPacket packet;
  for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more; more = gst_rtcp_packet_move_to_next(&packet)) {
    // An RTCP buffer may hold several packets of different types. Only sender reports pair an RTP
    // time stamp with the sender's NTP time.
    if (gst_rtcp_packet_get_type(&packet) != GST_RTCP_TYPE_SR) continue;
    guint32 ssrc, rtpTime, packets, octets;
    guint64 ntp;
    gst_rtcp_packet_sr_get_sender_info(&packet, &ssrc, &ntp, &rtpTime, &packets, &octets);
    std::lock_guard lock(mutex_);
    // Filed by SSRC because a report may arrive before the first media packet has told which
    // stream it belongs to; pulses() brings the two together.
    reports_[ssrc].emplace_back(rtpTime, ntp);
  }
  gst_rtcp_buffer_unmap(&rtcp);
}

// Converts the onsets to the sender's clock anew at each call, using all the reports received so
// far, so a later call may place an earlier onset more exactly. A stream without a known SSRC or
// without a report is left out, as its RTP times cannot be placed yet.
DeclaredPulses PulseListener::pulses() const {
  std::lock_guard lock(mutex_);
  DeclaredPulses result;
  for (const auto& stream : streams_) {
    if (!stream->ssrcKnown) continue;
    auto found = reports_.find(stream->ssrc);
    if (found == reports_.end()) continue;
    // RTP clock rates: video counts 90000 ticks a second and Opus 48000, so 50 ms are 4500 ticks
    // in one and 2400 in the other.
    SenderClock clock(stream->video ? 90000 : 48000);
    for (const auto& [rtpTime, ntp] : found->second) clock.addReport(rtpTime, ntp);
    std::vector<double>& times = stream->video ? result.flashes : result.beeps;
    for (uint32_t onset : stream->onsets) times.push_back(*clock.timeOf(onset));
    (stream->video ? result.videoReportSpread : result.audioReportSpread) = clock.reportSpread();
    (stream->video ? result.videoReports : result.audioReports) = clock.reports();
  }
  return result;
}

}  // namespace phone_sim
