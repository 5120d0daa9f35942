// A GStreamer sender (test picture of one known colour in VP8, H.264 or
// H.265, and an Opus tone) offers
// to the module's peer connection over 127.0.0.1; the answer, the tracks, the
// renderer texture, the frame-sink hook and the statistics are checked.
#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>
#include <nice/agent.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "engine/texture_registrar.h"
#include "frame_probe.h"
#include "gst_sender.h"
#include "main_queue.h"
#include "webrtc_plugin/frame_sink.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using namespace std::chrono_literals;
using omvia_webrtc::IceCandidate;
using omvia_webrtc::SessionDescription;
using sender_support::Sender;
using sender_support::SenderCodec;

// Must match the width and height in senderPipeline.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Solid picture colour (R, G, B) and its videotestsrc ARGB form.
constexpr int kRed = 0x20, kGreen = 0xA0, kBlue = 0x40;
// Lossy coding and the conversion between RGB and YUV shift colours a little: for red 0x20 (32),
// 16 to 48 is accepted.
bool near(int a, int b) { return std::abs(a - b) <= 16; }


// Returns a pointer into the given vector, good only while that vector is unchanged, or null when
// no report has the id.
const omvia_webrtc::StatsReport* find(const std::vector<omvia_webrtc::StatsReport>& reports, const std::string& id) {
  for (const auto& r : reports) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// The named value of a report; a failure naming the key when it is missing.
engine::Value valueOf(const omvia_webrtc::StatsReport& report, const std::string& key) {
  auto it = report.values.find(key);
  if (it == report.values.end()) {
    ADD_FAILURE() << report.id << " has no " << key;
    // The failure is already recorded, so an empty value lets the test go on to its other checks.
    return {};
  }
  return it->second;
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override { gst_init(nullptr, nullptr); }

  // Runs one library call and waits for its completion; returns the error.
  std::string await(const std::function<void(omvia_webrtc::Done)>& call) {
    // Empty until the completion runs, which keeps "not finished" apart from success, reported as
    // an empty string.
    std::optional<std::string> result;
    call([&](const std::string& error) { result = error; });
    EXPECT_TRUE(queue.pumpUntil([&] { return result.has_value(); }, 10s));
    // After a timeout this text is not empty, so a caller expecting an error would be satisfied;
    // the EXPECT above still fails the test.
    return result.value_or("no completion");
  }

  MainQueue queue;
  engine::TextureRegistry textures;
  // Declared last because it is built from the queue and the textures; members are destroyed in
  // reverse order, so it also goes before them. The address is the one the sender uses.
  omvia_webrtc::PeerConnectionFactory factory{queue.dispatcher(), textures, {"127.0.0.1"}};
};

class LoopbackCodec : public Loopback, public ::testing::WithParamInterface<SenderCodec> {};

// Runs one whole connection per codec: refused input, offer and answer, candidates both ways, then
// picture, texture, statistics, muting, sink removal and closing. The steps build on each other,
// so ASSERT guards those without which the rest would be meaningless.
TEST_P(LoopbackCodec, AnswersAnOfferAndDeliversPictureSoundAndStatistics) {
  auto peer = factory.createPeerConnection({});
  std::vector<IceCandidate> local;
  std::vector<omvia_webrtc::TrackEvent> tracks;
  std::vector<omvia_webrtc::PeerConnectionState> states;
  // The handlers are set before any description, so no early candidate, track or state change is
  // missed.
  peer->setOnIceCandidate([&](const IceCandidate& c) { local.push_back(c); });
  peer->setOnTrack([&](const omvia_webrtc::TrackEvent& e) { tracks.push_back(e); });
  peer->setOnConnectionState([&](omvia_webrtc::PeerConnectionState s) { states.push_back(s); });

  Sender sender(queue, GetParam());
  sender.start();
  ASSERT_TRUE(queue.pumpUntil([&] { return sender.offer.has_value(); }, 10s));

  // Bad input first: each is refused with an error and leaves the connection usable.
  EXPECT_NE(await([&](auto done) { peer->setRemoteDescription({"offer", "this is not SDP"}, done); }), "");
  // The candidate is well formed; it is refused because there is no remote description yet that it
  // could belong to.
  EXPECT_NE(await([&](auto done) { peer->addIceCandidate({"candidate:1 1 UDP 1 127.0.0.1 9 typ host", "0", 0}, done); }),
            "");
  // A refused offer must leave nothing behind, or the real offer below would meet a half-changed
  // connection.
  EXPECT_FALSE(peer->remoteDescription().has_value());

  ASSERT_EQ(await([&](auto done) { peer->setRemoteDescription({"offer", *sender.offer}, done); }), "");
  ASSERT_TRUE(peer->remoteDescription().has_value());
  EXPECT_EQ(peer->remoteDescription()->type, "offer");
  // Now that an offer is set, only the index is wrong: the sender offers one video and one audio
  // m-line, so 7 points to nothing.
  EXPECT_NE(await([&](auto done) { peer->addIceCandidate({"candidate:1 1 UDP 1 127.0.0.1 9 typ host", {}, 7}, done); }),
            "")
      << "a candidate for a missing m-line is refused";

  std::optional<SessionDescription> answer;
  std::string answerError;
  peer->createAnswer({}, [&](std::optional<SessionDescription> d, const std::string& e) {
    answer = std::move(d);
    answerError = e;
  });
  // Waits for either outcome, so that a failure shows its error text at once instead of as a
  // timeout.
  ASSERT_TRUE(queue.pumpUntil([&] { return answer.has_value() || !answerError.empty(); }, 10s));
  ASSERT_TRUE(answer.has_value()) << answerError;
  EXPECT_EQ(answer->type, "answer");
  EXPECT_NE(answer->sdp.find("a=recvonly"), std::string::npos) << answer->sdp;
  // Looks for, say, "VP8/90000": the codec name and the 90 kHz clock that RTP video uses.
  EXPECT_NE(answer->sdp.find(std::string(GetParam().name) + "/90000"), std::string::npos) << answer->sdp;
  // 96 is the payload type fixed in the sender's pipeline; "nack" lets the receiver ask for lost
  // packets again.
  EXPECT_NE(answer->sdp.find("a=rtcp-fb:96 nack"), std::string::npos) << answer->sdp;
  ASSERT_EQ(await([&](auto done) { peer->setLocalDescription(*answer, done); }), "");
  sender.setAnswer(answer->sdp);

  // Trickle candidates both ways until media flows.
  size_t sentToSender = 0, sentToPeer = 0;
  auto renderer = factory.createVideoRenderer();
  ASSERT_GE(renderer->textureId(), 0);
  FrameProbe probe;
  // Installed before the renderer gets its stream, so the count includes the first picture.
  OmviaSetFrameSink(renderer->textureId(), &FrameProbe::onFrame, &probe);
  // Serves as the condition of pumpUntil, so it runs again and again. The two indexes make each
  // candidate go out once: with 3 gathered and sentToSender at 2, only local[2] is sent.
  auto exchange = [&] {
    for (; sentToSender < local.size(); ++sentToSender) {
      // An empty candidate string marks the end of gathering in WebRTC; it is not passed on, but
      // the index still moves past it.
      if (!local[sentToSender].candidate.empty()) sender.addCandidate(local[sentToSender]);
    }
    for (; sentToPeer < sender.candidates.size(); ++sentToPeer) {
      peer->addIceCandidate(sender.candidates[sentToPeer], [](const std::string& e) { EXPECT_EQ(e, ""); });
    }
    for (const auto& event : tracks) {
      // Attaches the first video stream only; once srcObject is set, later rounds leave the
      // renderer alone.
      if (event.track->kind() == "video" && renderer->srcObject() == nullptr) renderer->setSrcObject(event.streams[0]);
    }
    // 15 frames are half a second at the sender's 30 per second. Sound has no counter here, so its
    // track is awaited by number.
    return probe.frames >= 15 && tracks.size() == 2;
  };
  ASSERT_TRUE(queue.pumpUntil(exchange, 20s)) << "frames: " << probe.frames;

  for (const auto& c : local) {
    // With max-bundle everything shares the transport of the first m-line, so the candidates are
    // expected to name the video mid and not the audio one.
    if (!c.candidate.empty()) EXPECT_EQ(c.sdpMid, std::optional<std::string>("video0")) << c.candidate;
  }
  // The list of changes is searched as well as the current state, to show that the change was
  // reported to the handler.
  EXPECT_NE(std::find(states.begin(), states.end(), omvia_webrtc::PeerConnectionState::Connected), states.end());
  EXPECT_EQ(peer->connectionState(), omvia_webrtc::PeerConnectionState::Connected);

  // Both tracks arrived, grouped into streams.
  ASSERT_EQ(tracks.size(), 2u);
  int audio = 0;
  for (const auto& event : tracks) {
    ASSERT_EQ(event.streams.size(), 1u);
    EXPECT_EQ(event.streams[0]->getTracks().size(), 1u);  // the GStreamer sender declares no common stream
    // Adds 1 for an audio track and 0 otherwise; one audio track out of two leaves one for the
    // video that the renderer shows.
    audio += event.track->kind() == "audio";
  }
  EXPECT_EQ(audio, 1);

  // The frame sink sees BGRA frames of the sent size and colour.
  EXPECT_EQ(probe.width, kWidth);
  EXPECT_EQ(probe.height, kHeight);
  EXPECT_TRUE(near(probe.red, kRed) && near(probe.green, kGreen) && near(probe.blue, kBlue))
      << probe.red << "," << probe.green << "," << probe.blue;
  EXPECT_EQ(renderer->videoWidth(), kWidth);
  EXPECT_EQ(renderer->videoHeight(), kHeight);

  // The texture holds the same picture as RGBA.
  bool read = textures.readFrame(renderer->textureId(), [&](const engine::PixelBuffer& pixels) {
    // Inside the lambda ASSERT leaves only the lambda, not the test, but the failure is recorded.
    // It guards the access below, which relies on this size.
    ASSERT_EQ(pixels.width, size_t(kWidth));
    ASSERT_EQ(pixels.height, size_t(kHeight));
    // Rows follow each other without padding: (120 * 320 + 160) * 4 = byte 154240. Red comes first
    // here, while the frame sink gets blue first.
    const uint8_t* centre = pixels.buffer + (size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
    EXPECT_TRUE(near(centre[0], kRed) && near(centre[1], kGreen) && near(centre[2], kBlue));
  });
  EXPECT_TRUE(read);

  // Statistics carry the decoded video figures and the codec.
  std::vector<omvia_webrtc::StatsReport> reports;
  // Has a value only once the call has completed, so an empty string can mean success.
  std::optional<std::string> statsError;
  peer->getStats([&](std::vector<omvia_webrtc::StatsReport> r, const std::string& e) {
    reports = std::move(r);
    statsError = e;
  });
  ASSERT_TRUE(queue.pumpUntil([&] { return statsError.has_value(); }, 10s));
  ASSERT_EQ(*statsError, "");
  // Points into reports, which must not be changed while it is in use. The kind is checked too
  // because audio has an inbound-rtp report of its own.
  const omvia_webrtc::StatsReport* inbound = nullptr;
  for (const auto& r : reports) {
    auto kind = r.values.find("kind");
    if (r.type == "inbound-rtp" && kind != r.values.end() && kind->second == engine::Value("video")) inbound = &r;
  }
  ASSERT_NE(inbound, nullptr);
  auto fps = valueOf(*inbound, "framesPerSecond");
  // Far below the 30 sent, so that a slow or busy machine still passes.
  EXPECT_TRUE(fps.is<double>() && fps.as<double>() > 5.0);
  EXPECT_EQ(valueOf(*inbound, "frameWidth"), engine::Value(int64_t(kWidth)));
  EXPECT_EQ(valueOf(*inbound, "frameHeight"), engine::Value(int64_t(kHeight)));
  auto bytes = valueOf(*inbound, "bytesReceived");
  EXPECT_TRUE(bytes.is<int64_t>() && bytes.as<int64_t>() > 0);  // a solid picture packs into few bytes
  auto codecId = valueOf(*inbound, "codecId");
  ASSERT_TRUE(codecId.is<std::string>());
  // Reports refer to each other by id: codecId names the report that holds the codec's own
  // figures.
  const auto* codec = find(reports, codecId.as<std::string>());
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(valueOf(*codec, "mimeType"), engine::Value(GetParam().mimeType));

  // A disabled video track stops feeding the renderer; enabling resumes it.
  auto videoTrack = renderer->srcObject()->getVideoTracks().at(0);
  videoTrack->setEnabled(false);
  // Read after disabling; one picture already on its way may still arrive, hence the allowance of
  // 1 below.
  int before = probe.frames;
  // The condition is never true, so this just runs the queue for 300 ms, in which about 9 pictures
  // would arrive at 30 per second.
  queue.pumpUntil([] { return false; }, 300ms);
  EXPECT_LE(probe.frames - before, 1);
  videoTrack->setEnabled(true);
  // Needs at least four new pictures, which the single late one allowed above cannot make up.
  EXPECT_TRUE(queue.pumpUntil([&] { return probe.frames > before + 3; }, 5s));

  // After removal the sink is never called again.
  OmviaSetFrameSink(renderer->textureId(), nullptr, nullptr);
  // No late picture is allowed for here, unlike after disabling the track: removal returns only
  // when a running call has ended.
  int removedAt = probe.frames;
  queue.pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(probe.frames, removedAt);

  peer->close();
  EXPECT_EQ(peer->connectionState(), omvia_webrtc::PeerConnectionState::Closed);
  // A closed connection must still complete the call, with an error; a completion that never came
  // would be caught by await's timeout.
  EXPECT_NE(await([&](auto done) { peer->setRemoteDescription({"offer", *sender.offer}, done); }), "");
  renderer->dispose();
  EXPECT_FALSE(textures.contains(renderer->textureId()));
}

// Each entry ends in caps with payload type 96, which the answer check relies on. For H.264 and
// H.265, config-interval=-1 repeats the parameter sets with each key frame, so decoding can begin
// at any of them. The names become part of the test names, where googletest allows only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, LoopbackCodec,
    ::testing::Values(
        SenderCodec{"VP8", "vp8enc deadline=1 ! rtpvp8pay ! application/x-rtp,media=video,encoding-name=VP8,payload=96",
                    "video/VP8"},
        SenderCodec{"H264",
                    "openh264enc ! h264parse ! rtph264pay config-interval=-1 "
                    "! application/x-rtp,media=video,encoding-name=H264,payload=96",
                    "video/H264"},
        SenderCodec{"H265",
                    "x265enc tune=zerolatency speed-preset=ultrafast ! h265parse ! rtph265pay config-interval=-1 "
                    "! application/x-rtp,media=video,encoding-name=H265,payload=96",
                    "video/H265"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a sending webrtcbin sends and hears: the pictures entering its first
// sink pad (each one's last packet is marked) and the congestion-control
// feedback (transport-wide RTCP feedback) reaching its first RTP session.
class SenderFeedbackCount {
 public:
  // Looks inside webrtcbin for its rtpbin and takes session 0, which with bundling carries both
  // video and audio. What cannot be found stays null, so a test has to check watching() before it
  // trusts the counts.
  explicit SenderFeedbackCount(GstElement* webrtc) {
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
      g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session_);
      gst_object_unref(rtpbin);
    }
    if (session_ != nullptr) handler_ = g_signal_connect(session_, "on-feedback-rtcp", G_CALLBACK(onFeedback), this);
    pad_ = gst_element_get_static_pad(webrtc, "sink_0");
    if (pad_ != nullptr) probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, onPacket, this, nullptr);
  }
  // The probe and the signal handler hold a plain pointer to this object, so both are removed
  // before the references to pad and session are dropped.
  ~SenderFeedbackCount() {
    if (pad_ != nullptr) {
      gst_pad_remove_probe(pad_, probe_);
      gst_object_unref(pad_);
    }
    if (session_ != nullptr) {
      g_signal_handler_disconnect(session_, handler_);
      g_object_unref(session_);
    }
  }
  bool watching() const { return session_ != nullptr && pad_ != nullptr; }
  int feedback() const { return feedback_; }
  int pictures() const { return pictures_; }

 private:
  static void onFeedback(GObject*, guint type, guint feedbackType, guint, guint, GstBuffer*, gpointer self) {
    // Both numbers are compared because a feedback format number has a meaning only together with
    // its RTCP packet type.
    if (type == GST_RTCP_TYPE_RTPFB && feedbackType == GST_RTCP_RTPFB_TYPE_TWCC) {
      ++static_cast<SenderFeedbackCount*>(self)->feedback_;
    }
  }
  static GstPadProbeReturn onPacket(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
      // Counts a picture once however many packets it takes: only the last of them carries the
      // marker.
      if (gst_rtp_buffer_get_marker(&rtp)) ++static_cast<SenderFeedbackCount*>(self)->pictures_;
      gst_rtp_buffer_unmap(&rtp);
    }
    // Lets the packet go on unchanged; the probe only watches.
    return GST_PAD_PROBE_OK;
  }

  GObject* session_ = nullptr;
  gulong handler_ = 0;
  GstPad* pad_ = nullptr;
  gulong probe_ = 0;
  // Both counters are raised on GStreamer's threads and read by the test, so they are atomic.
  std::atomic<int> feedback_{0};
  std::atomic<int> pictures_{0};
};

// Checks the rate of feedback from both sides: too little starves the sender's bandwidth estimate,
// while a report per picture is needless traffic.
TEST_F(Loopback, SendsCongestionFeedbackInBatchesRatherThanAfterEveryFrame) {
  // VP8 whose packets carry transport-wide sequence numbers, as a phone's do.
  Sender sender(queue, SenderCodec{"VP8",
                                   "vp8enc deadline=1 ! rtpvp8pay auto-header-extension=true "
                                   "! application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                                   "extmap-1=(string)http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
                                   "video/VP8"});
  auto peer = factory.createPeerConnection({});
  std::vector<IceCandidate> local;
  std::vector<omvia_webrtc::TrackEvent> tracks;
  peer->setOnIceCandidate([&](const IceCandidate& c) { local.push_back(c); });
  peer->setOnTrack([&](const omvia_webrtc::TrackEvent& e) { tracks.push_back(e); });
  sender.start();
  ASSERT_TRUE(queue.pumpUntil([&] { return sender.offer.has_value(); }, 10s));
  // Without the extension in the offer there would be no transport-wide feedback to count, and the
  // test would fail later for a less obvious reason.
  ASSERT_NE(sender.offer->find("transport-wide-cc"), std::string::npos) << *sender.offer;
  ASSERT_EQ(await([&](auto done) { peer->setRemoteDescription({"offer", *sender.offer}, done); }), "");
  std::optional<SessionDescription> answer;
  peer->createAnswer({}, [&](std::optional<SessionDescription> d, const std::string&) { answer = std::move(d); });
  ASSERT_TRUE(queue.pumpUntil([&] { return answer.has_value(); }, 10s));
  ASSERT_EQ(await([&](auto done) { peer->setLocalDescription(*answer, done); }), "");
  sender.setAnswer(answer->sdp);

  auto renderer = factory.createVideoRenderer();
  FrameProbe probe;
  OmviaSetFrameSink(renderer->textureId(), &FrameProbe::onFrame, &probe);
  size_t sentToSender = 0, sentToPeer = 0;
  auto exchange = [&] {
    for (; sentToSender < local.size(); ++sentToSender) {
      if (!local[sentToSender].candidate.empty()) sender.addCandidate(local[sentToSender]);
    }
    for (; sentToPeer < sender.candidates.size(); ++sentToPeer) peer->addIceCandidate(sender.candidates[sentToPeer], {});
    for (const auto& event : tracks) {
      if (event.track->kind() == "video" && renderer->srcObject() == nullptr) renderer->setSrcObject(event.streams[0]);
    }
    // A few shown pictures prove that media flows, so counting starts on a running connection and
    // leaves out its set-up.
    return probe.frames >= 5;
  };
  ASSERT_TRUE(queue.pumpUntil(exchange, 20s)) << "frames: " << probe.frames;

  // Over the next 60 pictures sent the sender hears how its packets
  // arrived, but not after each picture.
  SenderFeedbackCount sent(sender.webrtc());
  // The counter is declared after the sender, so it is destroyed first and can still detach from a
  // live pipeline.
  ASSERT_TRUE(sent.watching());
  ASSERT_TRUE(queue.pumpUntil([&] { return sent.pictures() >= 60; }, 20s)) << "pictures sent: " << sent.pictures();
  // Both counts keep rising, so they are read once and the checks and messages use the same
  // numbers. At 60 pictures, about two seconds, 3 to 30 feedback packets pass.
  const int feedback = sent.feedback(), pictures = sent.pictures();
  EXPECT_GE(feedback, 3) << "the sender's bandwidth estimate is left without feedback";
  EXPECT_LE(feedback, pictures / 2) << "feedback after (nearly) every one of " << pictures << " pictures";

  // The sink goes before the probe it writes to leaves scope.
  OmviaSetFrameSink(renderer->textureId(), nullptr, nullptr);
  peer->close();
  renderer->dispose();
}

// Uses a handwritten offer instead of a sender, as only the negotiation is checked and no media
// has to flow.
TEST_F(Loopback, AnswersAnOfferWithoutVideo) {
  auto peer = factory.createPeerConnection({});
  const std::string audioOnly =
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\n"
      "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=setup:actpass\r\n"
      "a=fingerprint:sha-256 "
      "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
      "a=rtpmap:111 opus/48000/2\r\n";
  ASSERT_EQ(await([&](auto done) { peer->setRemoteDescription({"offer", audioOnly}, done); }), "");
  std::optional<SessionDescription> answer;
  std::string answerError;
  peer->createAnswer({}, [&](std::optional<SessionDescription> d, const std::string& e) {
    answer = std::move(d);
    answerError = e;
  });
  ASSERT_TRUE(queue.pumpUntil([&] { return answer.has_value() || !answerError.empty(); }, 10s));
  ASSERT_TRUE(answer.has_value()) << answerError;
  EXPECT_NE(answer->sdp.find("m=audio"), std::string::npos) << answer->sdp;
  // An answer may only contain m-lines that were offered, so an audio-only offer must not gain a
  // video one.
  EXPECT_EQ(answer->sdp.find("m=video"), std::string::npos) << answer->sdp;
  // Upper case although the offer says "opus": encoding names in SDP ignore case, but this search
  // does not.
  EXPECT_NE(answer->sdp.find("OPUS/48000"), std::string::npos) << answer->sdp;
  EXPECT_EQ(await([&](auto done) { peer->setLocalDescription(*answer, done); }), "");
}

// What cannot be honoured has to be reported: descriptions through the completion's error,
// configurations by an exception on creation.
TEST_F(Loopback, RefusesAnOfferWithoutADecodableCodecAndConfigurationsItCannotHonour) {
  auto peer = factory.createPeerConnection({});
  const std::string vp9Only =
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 98\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtpmap:98 VP9/90000\r\n";
  EXPECT_NE(await([&](auto done) { peer->setRemoteDescription({"offer", vp9Only}, done); }), "");
  // The same text labelled as an answer is refused as well; this connection has made no offer to
  // be answered.
  EXPECT_NE(await([&](auto done) { peer->setRemoteDescription({"answer", vp9Only}, done); }), "");

  omvia_webrtc::RtcConfiguration withServer;
  withServer.iceServers = {"stun:stun.example.org"};
  // Thrown while creating the connection, so a caller learns at once that the server would not be
  // used.
  EXPECT_THROW(factory.createPeerConnection(withServer), std::invalid_argument);
  omvia_webrtc::RtcConfiguration planB;
  planB.sdpSemantics = "plan-b";
  EXPECT_THROW(factory.createPeerConnection(planB), std::invalid_argument);
}

}  // namespace
