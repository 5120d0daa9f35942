// A GStreamer WebRTC sender for tests: a solid test picture in the chosen
// codec and an Opus tone, offered from its own webrtcbin over 127.0.0.1.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>
#include <nice/agent.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main_queue.h"
#include "webrtc_plugin/types.h"

namespace sender_support {

using omvia_webrtc::IceCandidate;

// One codec to test with: name is looked for in the answer's SDP, encoder is pasted into the
// pipeline text between two links, and mimeType is compared with the codec statistics.
struct SenderCodec {
  const char* name;
  const char* encoder;  // raw video in, RTP payloaded with payload type 96 out
  const char* mimeType;
};

// Both branches link to "send.", the webrtcbin's name, so each gets a sink pad of its own. Video
// stands first, and the loopback tests take sink_0 for it. Size and colour must agree with the
// constants the loopback tests compare with: 0xFF20A040 is opaque with red 0x20, green 0xA0 and
// blue 0x40.
inline std::string senderPipeline(const SenderCodec& codec) {
  return std::string(
             "webrtcbin name=send bundle-policy=max-bundle "
             "videotestsrc is-live=true pattern=solid-color foreground-color=0xFF20A040 "
             "! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! ") +
         codec.encoder +
         " ! send. "
         "audiotestsrc is-live=true wave=sine freq=440 ! audioconvert ! audioresample ! opusenc "
         "! rtpopuspay ! application/x-rtp,media=audio,encoding-name=OPUS,payload=97 ! send.";
}

// The sending side, driven from the test's main queue.
class Sender {
 public:
  Sender(MainQueue& queue, const SenderCodec& codec) : post_(queue.dispatcher()) {
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(senderPipeline(codec).c_str(), &error);
    if (error != nullptr) ADD_FAILURE() << error->message;
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "send");
    GObject* ice = nullptr;
    // g_object_get returns new references to both the ICE wrapper and the agent inside it, so each
    // is dropped once the address is set.
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    NiceAgent* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    // With an address given explicitly, libnice gathers on that one instead of searching all
    // interfaces. It has to be set before gathering begins, hence before start().
    nice_agent_add_local_address(agent, &loopback);
    g_object_unref(agent);
    g_object_unref(ice);
    g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), this);
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
  }
  // The handlers go first, so that stopping the pipeline signals nothing more to this object; an
  // element must be in the NULL state before its last reference is dropped.
  ~Sender() {
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
  }
  void start() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  // The sending webrtcbin, owned by the sender.
  GstElement* webrtc() const { return webrtc_; }

  // The description takes over the parsed message, so freeing the description frees both. No
  // promise is passed, so the result of setting it is not waited for.
  void setAnswer(const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &message);
    GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    g_signal_emit_by_name(webrtc_, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
  }
  void addCandidate(const IceCandidate& candidate) {
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(candidate.sdpMLineIndex.value_or(0)),
                          candidate.candidate.c_str());
  }

  std::optional<std::string> offer;  // set on the main queue
  // Also filled on the main queue, and only at the end, so a test can keep an index of those it
  // has already passed on.
  std::vector<IceCandidate> candidates;

 private:
  // Creates the offer asynchronously: the promise's function runs when it is ready, sets it as the
  // local description and posts its text to the main queue.
  static void onNegotiationNeeded(GstElement* webrtc, gpointer data) {
    auto* self = static_cast<Sender*>(data);
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer d) {
          auto* sender = static_cast<Sender*>(d);
          GstWebRTCSessionDescription* offer = nullptr;
          gst_structure_get(gst_promise_get_reply(p), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
          // Setting the local description is what starts ICE gathering, and with it the calls to
          // onIceCandidate.
          g_signal_emit_by_name(sender->webrtc_, "set-local-description", offer, nullptr);
          gchar* text = gst_sdp_message_as_text(offer->sdp);
          // Copied so that the GLib text and the description can be freed before the posted task
          // runs.
          std::string sdp = text;
          g_free(text);
          gst_webrtc_session_description_free(offer);
          sender->post_([sender, sdp] { sender->offer = sdp; });
        },
        self, nullptr);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    gst_promise_unref(promise);
  }
  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<Sender*>(data);
    // Copies the text, which belongs to the signal's caller, and leaves the mid empty because
    // webrtcbin reports the m-line by index only.
    IceCandidate c{candidate, std::nullopt, int(mline)};
    self->post_([self, c] { self->candidates.push_back(c); });
  }

  // The way from GStreamer's threads to the main queue; offer and candidates need no lock because
  // they are written only in tasks posted through it.
  std::function<void(std::function<void()>)> post_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
};

}  // namespace sender_support
