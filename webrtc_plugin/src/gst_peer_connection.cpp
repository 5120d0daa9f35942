#include "gst_peer_connection.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include <algorithm>
#include <cstdio>

#include "answer_start_bitrate.h"
#include "feedback_pace.h"
#include "key_frame_recovery.h"
#include "offer_codecs.h"
#include "presentation_time.h"
#include "stats_conversion.h"
#include "video_jitter_latency.h"

namespace omvia_webrtc {

namespace {

// Jitter buffer of the receiving RTP session, in milliseconds: small, since a
// webcam on the local network values latency over smoothness.
constexpr guint kJitterBufferMs = 100;
// How long a video jitter buffer waits for a missing packet (a late packet of
// a paced key frame, a retransmission) before giving it up.
constexpr guint kVideoJitterBufferMs = 300;
// The bit rate a sender is asked to start at: what a local network or a
// cable carries at once. A sender paces its first key frame at about this
// rate (a detailed 720p key frame is 130-190 kB: 0.4 s at 2.5 Mbit/s, 0.25 s
// at 6), and never starts above the highest rate it set for itself.
constexpr int kStartBitrateKbps = 6000;

struct PromiseContext {
  std::function<void(const GstStructure* reply, const std::string& error)> handle;
};

void onPromiseChanged(GstPromise* promise, gpointer data) {
  auto* context = static_cast<PromiseContext*>(data);
  std::string error;
  const GstStructure* reply = nullptr;
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    error = "the operation was interrupted";
  } else {
    reply = gst_promise_get_reply(promise);
    GError* gerror = nullptr;
    if (reply != nullptr && gst_structure_has_field(reply, "error")) {
      gst_structure_get(reply, "error", G_TYPE_ERROR, &gerror, nullptr);
      error = gerror != nullptr ? gerror->message : "operation failed";
      g_clear_error(&gerror);
    }
  }
  context->handle(reply, error);
}

GstPromise* makePromise(std::function<void(const GstStructure*, const std::string&)> handle) {
  return gst_promise_new_with_change_func(onPromiseChanged, new PromiseContext{std::move(handle)},
                                          [](gpointer data) { delete static_cast<PromiseContext*>(data); });
}

std::string sdpText(GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

PeerConnectionState stateFrom(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return PeerConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::Closed;
  }
  return PeerConnectionState::New;
}

GstElement* make(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) std::fprintf(stderr, "omvia: GStreamer element %s is missing\n", factory);
  return element;
}

// A decoder that drops what it cannot decode cleanly and never gives up on
// the stream: a damaged frame is replaced by the next key frame, which the
// branch asks the sender for.
void configureDecoder(GstElement* decoder) {
  GObjectClass* klass = G_OBJECT_GET_CLASS(decoder);
  if (g_object_class_find_property(klass, "output-corrupt") != nullptr) {
    g_object_set(decoder, "output-corrupt", FALSE, nullptr);
  }
  if (g_object_class_find_property(klass, "max-errors") != nullptr) g_object_set(decoder, "max-errors", -1, nullptr);
  // Threads by slices only: threads by frames hold back a picture per thread
  // and hand every frame from thread to thread.
  if (g_object_class_find_property(klass, "thread-type") != nullptr) gst_util_set_object_arg(G_OBJECT(decoder), "thread-type", "slice");
}

// Adds the elements to the pipeline and links them in order, then links `pad`
// to the first; false (and nothing added) when an element is missing.
bool addChain(GstElement* pipeline, GstPad* pad, std::vector<GstElement*> chain) {
  for (GstElement* e : chain) {
    if (e == nullptr) {
      for (GstElement* other : chain) {
        if (other != nullptr) gst_object_unref(gst_object_ref_sink(other));
      }
      return false;
    }
  }
  for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
  for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  GstPad* sink = gst_element_get_static_pad(chain.front(), "sink");
  GstPadLinkReturn linked = gst_pad_link(pad, sink);
  gst_object_unref(sink);
  return linked == GST_PAD_LINK_OK;
}

// "a=msid:<stream> <track>" of the m-line, when the sender declared one.
std::pair<std::string, std::string> msidOf(const GstSDPMedia* media) {
  const gchar* msid = media != nullptr ? gst_sdp_media_get_attribute_val(media, "msid") : nullptr;
  if (msid == nullptr) return {};
  std::string value = msid;
  auto space = value.find(' ');
  if (space == std::string::npos) return {value, {}};
  return {value.substr(0, space), value.substr(space + 1)};
}

// The libnice agent behind webrtcbin's ICE object, with a reference; null
// when the ICE implementation is not libnice.
NiceAgent* niceAgentOf(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (ice == nullptr) return nullptr;
  NiceAgent* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
    g_object_get(ice, "agent", &agent, nullptr);
  }
  g_object_unref(ice);
  return agent;
}

// Removes the agent's streams, which closes their sockets at once, whatever
// still holds the agent. Streams are numbered from 1, at most one for each
// m-line; numbers without a stream are ignored. Takes the reference.
void closeStreams(NiceAgent* agent, unsigned mlines) {
  for (guint stream = 1; stream <= mlines + 1; ++stream) nice_agent_remove_stream(agent, stream);
  g_object_unref(agent);
}

// webrtcbin's receive bins block their input again on every change of the ICE
// transport's state, and give that block up only on their way to NULL; a
// change that comes later (a remote candidate still being applied on
// webrtcbin's own thread, say) leaves a block that holds its bin, the bin's
// ICE source and through it the ICE agent for ever. Every element inside
// webrtcbin stops listening to the ICE transports before the pipeline stops.
void detachFromIceTransports(GstElement* webrtc) {
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
  if (transceivers == nullptr) return;
  std::vector<GObject*> iceTransports;
  for (guint i = 0; i < transceivers->len; ++i) {
    GObject* receiver = nullptr;
    GObject* dtls = nullptr;
    GObject* ice = nullptr;
    g_object_get(g_array_index(transceivers, GObject*, i), "receiver", &receiver, nullptr);
    if (receiver != nullptr) g_object_get(receiver, "transport", &dtls, nullptr);
    if (dtls != nullptr) g_object_get(dtls, "transport", &ice, nullptr);
    if (ice != nullptr && std::find(iceTransports.begin(), iceTransports.end(), ice) == iceTransports.end()) {
      iceTransports.push_back(ice);
    } else if (ice != nullptr) {
      g_object_unref(ice);
    }
    if (dtls != nullptr) g_object_unref(dtls);
    if (receiver != nullptr) g_object_unref(receiver);
  }
  g_array_unref(transceivers);
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(webrtc));
  GValue child = G_VALUE_INIT;
  while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
    for (GObject* ice : iceTransports) g_signal_handlers_disconnect_by_data(ice, g_value_get_object(&child));
    g_value_reset(&child);
  }
  g_value_unset(&child);
  gst_iterator_free(children);
  for (GObject* ice : iceTransports) g_object_unref(ice);
}

}  // namespace

// Notes the SSRC of every remote track's packets, which finds the track's
// report among webrtcbin's statistics, and counts a video track's bytes.
GstPadProbeReturn GstPeerConnection::onRtpPacket(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* probe = static_cast<RtpProbe*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (buffer == nullptr || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
  uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  if (probe->video) probe->video->countPacket(ssrc, gst_buffer_get_size(buffer));
  std::lock_guard lock(probe->peer->tracksMutex_);
  probe->peer->ssrcKinds_[ssrc] = probe->kind;
  return GST_PAD_PROBE_OK;
}

void GstPeerConnection::watchPackets(GstPad* pad, const std::string& kind, VideoTrack* video) {
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onRtpPacket, new RtpProbe{this, kind, video},
                    [](gpointer data) { delete static_cast<RtpProbe*>(data); });
}

namespace {
}  // namespace

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(std::shared_ptr<FactoryShared> shared) {
  std::shared_ptr<GstPeerConnection> peer(new GstPeerConnection(std::move(shared)));
  peer->start();
  return peer;
}

GstPeerConnection::GstPeerConnection(std::shared_ptr<FactoryShared> shared) : shared_(std::move(shared)) {}

GstPeerConnection::~GstPeerConnection() { close(); }

void GstPeerConnection::start() {
  pipeline_ = gst_pipeline_new(nullptr);
  // The monotonic system clock, never the sound output's: an output's clock
  // stalls while the sound server waits, which would shift the sound against
  // the picture (handed on at once) and against a recording's loopback
  // capture, stamped by the system clock too.
  GstClock* clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
  gst_object_unref(clock);
  webrtc_ = make("webrtcbin");
  if (webrtc_ == nullptr) throw std::runtime_error("GStreamer's webrtcbin is not installed");
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kJitterBufferMs, nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  lengthenVideoJitterBuffers(webrtc_, videoPayloadTypes_, kVideoJitterBufferMs);
  stampCaptureTimes(webrtc_, captureTimeFormat_);
  // Buffers carry the sender's capture time from its reports (before them,
  // from the packets' own capture times when the sender writes them), which
  // times each picture to its sound (sound_playout.h).
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
    g_object_set(rtpbin, "add-reference-timestamp-meta", TRUE, nullptr);
    gst_object_unref(rtpbin);
  }
  addLocalAddresses();
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidateSignal), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(onConnectionStateNotify), this);
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(onGatheringStateNotify), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(onPadAddedSignal), this);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    throw std::runtime_error("the WebRTC pipeline does not start");
  }
}

// libnice leaves loopback out of its own enumeration; listing every local
// address explicitly, loopback included, lets a phone reach us through a USB
// tunnel to 127.0.0.1 as well as over the network.
void GstPeerConnection::addLocalAddresses() {
  NiceAgent* agent = niceAgentOf(webrtc_);
  if (agent == nullptr) return;
  // No UPnP: a phone on the same network needs no port opened on the
  // router, and a discovery still running when the connection closes kept
  // the agent with all its sockets alive.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp") != nullptr) {
    g_object_set(agent, "upnp", FALSE, nullptr);
  }
  std::vector<std::string> addresses = shared_->iceAddresses;
  if (addresses.empty()) {
    GList* ips = nice_interfaces_get_local_ips(TRUE);
    for (GList* it = ips; it != nullptr; it = it->next) addresses.emplace_back(static_cast<const char*>(it->data));
    g_list_free_full(ips, g_free);
  }
  for (const std::string& text : addresses) {
    NiceAddress address;
    nice_address_init(&address);
    if (nice_address_set_from_string(&address, text.c_str())) nice_agent_add_local_address(agent, &address);
  }
  g_object_unref(agent);
}

void GstPeerConnection::postEvent(std::function<void(GstPeerConnection&)> event) {
  if (closed_) return;
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  shared_->dispatcher([weak, event = std::move(event)] {
    auto self = weak.lock();
    if (self && !self->closed_) event(*self);
  });
}

void GstPeerConnection::complete(Done done, std::string error) {
  shared_->dispatcher([done = std::move(done), error = std::move(error)] {
    if (done) done(error);
  });
}

void GstPeerConnection::setRemoteDescription(const SessionDescription& description, Done done) {
  if (closed_) return complete(std::move(done), "the peer connection is closed");
  if (description.type != "offer") return complete(std::move(done), "only offers can be answered");
  GstSDPMessage* sdp = nullptr;
  gst_sdp_message_new(&sdp);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(description.sdp.data()),
                                   guint(description.sdp.size()), sdp) != GST_SDP_OK ||
      gst_sdp_message_medias_len(sdp) == 0) {
    gst_sdp_message_free(sdp);
    return complete(std::move(done), "malformed SDP offer");
  }
  // Every audio and video m-line needs a codec we decode; new m-lines (a
  // renegotiation may add some) get a receive-only transceiver each.
  std::vector<GstCaps*> newTransceivers;
  std::string error;
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
    if (mediaKind(media).empty()) continue;
    GstCaps* caps = receiveCapsForOffer(media);
    if (caps == nullptr) {
      error = "m-line " + std::to_string(i) + " offers no codec this receiver decodes";
      break;
    }
    if (i >= transceivers_) {
      newTransceivers.push_back(caps);
    } else {
      gst_caps_unref(caps);
    }
  }
  if (!error.empty()) {
    for (GstCaps* caps : newTransceivers) gst_caps_unref(caps);
    gst_sdp_message_free(sdp);
    return complete(std::move(done), error);
  }
  for (GstCaps* caps : newTransceivers) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                          &transceiver);
    gst_caps_unref(caps);
    if (transceiver != nullptr) {
      g_object_set(transceiver, "do-nack", TRUE, nullptr);
      gst_object_unref(transceiver);
    }
  }
  transceivers_ = std::max(transceivers_, gst_sdp_message_medias_len(sdp));
  videoPayloadTypes_->set(videoPayloadTypesOf(sdp));
  captureTimeFormat_->set(sdp);
  GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
  GstPromise* promise = makePromise([dispatcher = shared_->dispatcher, done = std::move(done)](
                                        const GstStructure*, const std::string& error) {
    dispatcher([done, error] {
      if (done) done(error);
    });
  });
  g_signal_emit_by_name(webrtc_, "set-remote-description", offer, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(offer);
}

void GstPeerConnection::addIceCandidate(const IceCandidate& candidate, Done done) {
  if (closed_) return complete(std::move(done), "the peer connection is closed");
  if (candidate.candidate.empty()) return complete(std::move(done), {});  // end of the sender's candidates
  GstWebRTCSessionDescription* remote = nullptr;
  g_object_get(webrtc_, "remote-description", &remote, nullptr);
  if (remote == nullptr) return complete(std::move(done), "no remote description is set");
  std::optional<guint> mline;
  guint medias = gst_sdp_message_medias_len(remote->sdp);
  if (candidate.sdpMLineIndex) {
    if (*candidate.sdpMLineIndex >= 0 && guint(*candidate.sdpMLineIndex) < medias) mline = *candidate.sdpMLineIndex;
  } else if (candidate.sdpMid) {
    for (guint i = 0; i < medias; ++i) {
      const gchar* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, i), "mid");
      if (mid != nullptr && *candidate.sdpMid == mid) mline = i;
    }
  }
  gst_webrtc_session_description_free(remote);
  if (!mline) return complete(std::move(done), "the candidate names no m-line of the offer");
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", *mline, candidate.candidate.c_str());
  complete(std::move(done), {});
}

std::optional<SessionDescription> GstPeerConnection::remoteDescription() const {
  if (closed_) return std::nullopt;
  GstWebRTCSessionDescription* remote = nullptr;
  g_object_get(webrtc_, "remote-description", &remote, nullptr);
  if (remote == nullptr) return std::nullopt;
  SessionDescription result{gst_webrtc_sdp_type_to_string(remote->type), sdpText(remote)};
  gst_webrtc_session_description_free(remote);
  return result;
}

void GstPeerConnection::createAnswer(const Constraints&, DescriptionDone done) {
  if (closed_) {
    shared_->dispatcher([done = std::move(done)] { done(std::nullopt, "the peer connection is closed"); });
    return;
  }
  auto dispatcher = shared_->dispatcher;
  GstPromise* promise = makePromise([dispatcher, done = std::move(done)](const GstStructure* reply,
                                                                       const std::string& error) {
    std::optional<SessionDescription> answer;
    std::string failure = error;
    GstWebRTCSessionDescription* description = nullptr;
    if (failure.empty() && reply != nullptr &&
        gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr)) {
      addVideoStartBitrate(description->sdp, kStartBitrateKbps);
      answer = SessionDescription{"answer", sdpText(description)};
      gst_webrtc_session_description_free(description);
    } else if (failure.empty()) {
      failure = "no answer was created";
    }
    dispatcher([done, answer, failure] { done(answer, failure); });
  });
  g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
  gst_promise_unref(promise);
}

void GstPeerConnection::setLocalDescription(const SessionDescription& description, Done done) {
  if (closed_) return complete(std::move(done), "the peer connection is closed");
  if (description.type != "answer") return complete(std::move(done), "only an answer can be the local description");
  GstSDPMessage* sdp = nullptr;
  gst_sdp_message_new(&sdp);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(description.sdp.data()),
                                   guint(description.sdp.size()), sdp) != GST_SDP_OK) {
    gst_sdp_message_free(sdp);
    return complete(std::move(done), "malformed SDP answer");
  }
  GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
  GstPromise* promise = makePromise([dispatcher = shared_->dispatcher, done = std::move(done), webrtc = webrtc_,
                                     sessions = transceivers_](const GstStructure*, const std::string& error) {
    if (error.empty()) paceFeedback(webrtc, sessions);
    dispatcher([done, error] {
      if (done) done(error);
    });
  });
  g_signal_emit_by_name(webrtc_, "set-local-description", answer, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(answer);
}

void GstPeerConnection::getStats(StatsDone done) {
  if (closed_) {
    shared_->dispatcher([done = std::move(done)] { done({}, "the peer connection is closed"); });
    return;
  }
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  auto dispatcher = shared_->dispatcher;
  GstPromise* promise = makePromise([weak, dispatcher, done = std::move(done)](const GstStructure* reply,
                                                                             const std::string& error) {
    std::vector<StatsReport> reports;
    if (error.empty()) {
      reports = reportsFromStructure(reply);
      if (auto self = weak.lock()) {
        std::lock_guard lock(self->tracksMutex_);
        setKindsBySsrc(reports, self->ssrcKinds_);
        for (const RemoteVideo& video : self->videos_) {
          addReceivedVideo(reports,
                           {video.track->stats(), video.track->mimeType(), video.track->id(),
                            video.recovery ? video.recovery->requestsSent() : 0},
                           video.payloadType);
        }
      }
    }
    dispatcher([done, reports = std::move(reports), error] { done(reports, error); });
  });
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
}

void GstPeerConnection::close() {
  if (closed_.exchange(true)) return;
  if (pipeline_ != nullptr) {
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    detachFromIceTransports(webrtc_);
    NiceAgent* agent = niceAgentOf(webrtc_);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    // webrtcbin stops but never closes its ICE agent, whose sockets live as
    // long as the agent; and an agent closed while it is still gathering or
    // checking can be kept by its own pending work and outlive webrtcbin,
    // UDP socket and ICE-TCP listener included. Removing its streams closes
    // every socket at once, whatever still holds the agent.
    if (agent != nullptr) closeStreams(agent, transceivers_);
    // A message queued on the bus would hold its source, and so the
    // pipeline that owns the bus, for ever: the bus drops everything from now.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    webrtc_ = nullptr;
  }
  state_ = PeerConnectionState::Closed;
}

std::optional<std::string> GstPeerConnection::midOfMLine(unsigned mline) const {
  GstWebRTCSessionDescription* remote = nullptr;
  g_object_get(webrtc_, "remote-description", &remote, nullptr);
  if (remote == nullptr) return std::nullopt;
  std::optional<std::string> mid;
  if (mline < gst_sdp_message_medias_len(remote->sdp)) {
    const gchar* value = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, mline), "mid");
    if (value != nullptr) mid = value;
  }
  gst_webrtc_session_description_free(remote);
  return mid;
}

void GstPeerConnection::onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, gpointer data) {
  auto* self = static_cast<GstPeerConnection*>(data);
  IceCandidate local{candidate != nullptr ? candidate : "", self->midOfMLine(mline), int(mline)};
  if (local.candidate.empty()) return;
  self->postEvent([local](GstPeerConnection& peer) {
    if (peer.onIce_) peer.onIce_(local);
  });
}

void GstPeerConnection::onGatheringStateNotify(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCICEGatheringState state{};
  g_object_get(object, "ice-gathering-state", &state, nullptr);
  if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
  static_cast<GstPeerConnection*>(data)->postEvent([](GstPeerConnection& peer) {
    if (peer.onIce_) peer.onIce_(IceCandidate{});
  });
}

void GstPeerConnection::onConnectionStateNotify(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCPeerConnectionState gstState{};
  g_object_get(object, "connection-state", &gstState, nullptr);
  auto* self = static_cast<GstPeerConnection*>(data);
  PeerConnectionState state = stateFrom(gstState);
  self->state_ = state;
  self->postEvent([state](GstPeerConnection& peer) {
    if (peer.onState_) peer.onState_(state);
  });
}

void GstPeerConnection::onPadAddedSignal(GstElement*, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC) static_cast<GstPeerConnection*>(data)->onPadAdded(pad);
}

void GstPeerConnection::onPadAdded(GstPad* pad) {
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  guint mline = 0;
  gchar* mid = nullptr;
  if (transceiver != nullptr) {
    g_object_get(transceiver, "mlineindex", &mline, "mid", &mid, nullptr);
    gst_object_unref(transceiver);
  }
  std::optional<std::string> midText;
  if (mid != nullptr) midText = mid;
  g_free(mid);

  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  std::string media = s && gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
  std::string encoding =
      s && gst_structure_get_string(s, "encoding-name") ? gst_structure_get_string(s, "encoding-name") : "";
  int payloadType = -1;
  if (s != nullptr) gst_structure_get_int(s, "payload", &payloadType);
  std::string mimeType = mimeTypeOfRtpCaps(caps);
  gst_caps_unref(caps);

  std::string streamId, trackId;
  GstWebRTCSessionDescription* remote = nullptr;
  g_object_get(webrtc_, "remote-description", &remote, nullptr);
  if (remote != nullptr) {
    if (mline < gst_sdp_message_medias_len(remote->sdp)) {
      std::tie(streamId, trackId) = msidOf(gst_sdp_message_get_media(remote->sdp, mline));
    }
    gst_webrtc_session_description_free(remote);
  }
  if (streamId.empty() || streamId == "-") streamId = "stream-" + std::to_string(mline);
  if (trackId.empty()) trackId = media + "-" + std::to_string(mline);

  bool built = false;
  if (media == "video") built = buildVideoBranch(pad, encoding, trackId, payloadType, mimeType);
  if (media == "audio") built = buildAudioBranch(pad, encoding, trackId);
  if (!built) return discard(pad);

  std::shared_ptr<MediaStreamTrack> track;
  {
    std::lock_guard lock(tracksMutex_);
    if (media == "video") {
      track = videos_.back().track;
    } else {
      track = audios_.back();
    }
  }
  postEvent([track, streamId, midText](GstPeerConnection& peer) { peer.trackArrived(track, streamId, midText); });
}

bool GstPeerConnection::buildVideoBranch(GstPad* pad, const std::string& encoding, const std::string& trackId,
                                         int payloadType, const std::string& mimeType) {
  // No queue of its own: the jitter buffer already pushes from a thread of
  // its own, and one more hand-off of every packet costs a wake-up each.
  std::vector<GstElement*> chain;
  GstElement* decoder = nullptr;
  if (encoding == "H264") {
    decoder = make("avdec_h264");
    chain.insert(chain.end(), {make("rtph264depay"), make("h264parse"), decoder});
  } else if (encoding == "H265") {
    decoder = make("avdec_h265");
    chain.insert(chain.end(), {make("rtph265depay"), make("h265parse"), decoder});
  } else if (encoding == "VP8") {
    decoder = make("vp8dec");
    chain.insert(chain.end(), {make("rtpvp8depay"), decoder});
  } else {
    return false;
  }
  if (decoder != nullptr) configureDecoder(decoder);
  GstElement* convert = make("videoconvert");
  GstElement* filter = make("capsfilter");
  GstElement* sink = make("appsink");
  if (filter != nullptr) {
    // The decoders' own layout, which passes through the converter untouched;
    // a reader converts what it shows.
    GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420");
    g_object_set(filter, "caps", i420, nullptr);
    gst_caps_unref(i420);
  }
  auto track = std::make_shared<VideoTrack>(trackId, mimeType);
  if (sink != nullptr) {
    g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, "emit-signals", FALSE, nullptr);
    struct Delivery {
      VideoTrack* track;
      std::shared_ptr<SoundPlayout> sound;
    };
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (sample == nullptr) return GST_FLOW_EOS;
      auto* delivery = static_cast<Delivery*>(data);
      if (auto frame = DecodedFrame::fromSample(sample, 0, PresentationTimeOf(appsink, sample, delivery->sound.get()))) {
        delivery->track->deliver(frame);
      }
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new Delivery{track.get(), soundPlayout_},
                               [](gpointer data) { delete static_cast<Delivery*>(data); });
  }
  chain.insert(chain.end(), {convert, filter, sink});
  {
    std::lock_guard lock(tracksMutex_);
    videos_.push_back({track, payloadType, nullptr});
  }
  if (!addChain(pipeline_, pad, chain)) {
    std::lock_guard lock(tracksMutex_);
    videos_.pop_back();
    return false;
  }
  GstPad* decoderSink = gst_element_get_static_pad(decoder, "sink");
  GstPad* decoderSource = gst_element_get_static_pad(decoder, "src");
  auto gate = installKeyFrameRecovery(pad, decoderSink, decoderSource, encoding);
  gst_object_unref(decoderSink);
  gst_object_unref(decoderSource);
  {
    std::lock_guard lock(tracksMutex_);
    videos_.back().recovery = gate;
  }
  watchPackets(pad, "video", track.get());
  return true;
}

bool GstPeerConnection::buildAudioBranch(GstPad* pad, const std::string& encoding, const std::string& trackId) {
  if (encoding != "OPUS") return false;
  GstElement* volume = make("volume");
  GstElement* sink = shared_->audio.createSink();
  // No queue of its own, as for video: the jitter buffer pushes from its own
  // thread, and the sink's waits for the clock hold back only that thread.
  std::vector<GstElement*> chain{make("rtpopusdepay"), make("opusdec"), make("audioconvert"),
                                 make("audioresample"), volume, sink};
  if (volume == nullptr) {
    gst_object_unref(gst_object_ref_sink(sink));
    return false;
  }
  auto track = std::make_shared<AudioTrack>(trackId, volume, sink);
  if (!addChain(pipeline_, pad, chain)) return false;
  GstPad* played = gst_element_get_static_pad(volume, "src");
  soundPlayout_->watch(played, sink);
  gst_object_unref(played);
  watchPackets(pad, "audio", nullptr);
  shared_->audio.track(track);
  std::lock_guard lock(tracksMutex_);
  audios_.push_back(track);
  return true;
}

// A track we cannot decode still has to be consumed.
void GstPeerConnection::discard(GstPad* pad) { addChain(pipeline_, pad, {make("fakesink")}); }

void GstPeerConnection::trackArrived(std::shared_ptr<MediaStreamTrack> track, std::string streamId,
                                     std::optional<std::string> mid) {
  auto& stream = streams_[streamId];
  if (!stream) stream = std::make_shared<MediaStream>(streamId);
  stream->addTrack(track);
  if (onTrack_) onTrack_(TrackEvent{track, {stream}, mid});
}

// Every message stops here. A sync handler that drops a message owns it: one
// not released holds its source element, and with it the whole pipeline
// (threads, sockets, memory), for ever.
GstBusSyncReply GstPeerConnection::onBusMessage(GstBus*, GstMessage* message, gpointer) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::fprintf(stderr, "omvia: WebRTC media error from %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                 error != nullptr ? error->message : "?");
    g_clear_error(&error);
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace omvia_webrtc
