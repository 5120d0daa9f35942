// The real signaling server, ReceiverPeer and webrtc_plugin against the
// browser phone simulator in headless Chromium, over 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "peer_test_media.h"
#include "frame_probe.h"
#include "receiver_peer.h"
#include "peer_test_server.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/frame_sink.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using feedwire::Json;
using feedwire::testing::PhoneSim;
using feedwire::testing::waitUntil;

constexpr const char* kPin = "482913";
constexpr int kWidth = 640;
constexpr int kHeight = 360;

bool near(int a, int b) { return std::abs(a - b) <= 20; }


struct CodecCase {
  const char* simCodec;  // the phone's codec name
  const char* codec;     // as the statistics report it
  const char* color;
  int red, green, blue;
};

class ReceiverPeerWithBrowser : public ::testing::TestWithParam<CodecCase> {
 protected:
  static void SetUpTestSuite() { ensureCoreApplication(); }

  void SetUp() override {
    receiver = std::make_unique<PeerTestServer>(
        [this](std::shared_ptr<feedwire::SenderSession> session) {
          QObject::connect(session.get(), &feedwire::SenderSession::messages,
                           [this](const feedwire::OmviaMessage& m) { received.push_back(m); });
          peer = std::make_unique<feedwire::ReceiverPeer>(session, factory,
                                                          feedwire::ReceiverPeerTimings{std::chrono::milliseconds(250)});
        },
        admitPin(kPin), QStringList{PhoneSim::kOrigin});
    port = receiver->port;
  }

  void TearDown() override {
    if (peer) QCoro::waitFor(peer->close());
    peer.reset();
    receiver.reset();
  }

  PeerTestMedia media;
  omvia_webrtc::PeerConnectionFactory& factory = media.factory;
  engine::Engine& engine = media.engine;
  std::unique_ptr<PeerTestServer> receiver;
  quint16 port = 0;
  std::unique_ptr<feedwire::ReceiverPeer> peer;
  std::vector<feedwire::OmviaMessage> received;
};

TEST_P(ReceiverPeerWithBrowser, PairsStreamsReportsAndTakesControls) {
  const CodecCase c = GetParam();
  PhoneSim phone({"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port), "--pin", kPin, "--codec", c.simCodec,
                  "--width", QString::number(kWidth), "--height", QString::number(kHeight), "--color", c.color,
                  "--device-id", QStringLiteral("sim-%1").arg(c.simCodec), "--timeout", "120"});
  ASSERT_TRUE(phone.started()) << phone.failure().toStdString();
  auto welcome = phone.next("welcome");
  ASSERT_TRUE(welcome.has_value()) << "the phone was not admitted with its PIN";
  ASSERT_TRUE(peer != nullptr);

  // The answer arrives and the phone's media stream shows up.
  int streamChanges = 0;
  QObject::connect(peer.get(), &feedwire::ReceiverPeer::streamChanged, [&] { ++streamChanges; });
  ASSERT_TRUE(waitUntil([&] { return peer->stream() != nullptr && peer->stream()->getTracks().size() == 2; }, 30000))
      << "no remote stream with picture and sound";
  EXPECT_EQ(peer->stream()->getVideoTracks().size(), 1u);
  EXPECT_EQ(peer->stream()->getAudioTracks().size(), 1u);
  EXPECT_EQ(streamChanges, 2) << "one change per track joining the stream";

  // A renderer gets the picture; the frame-sink hook hands the same frames on as BGRA.
  auto renderer = factory.createVideoRenderer();
  renderer->setSrcObject(peer->stream());
  FrameProbe probe;
  OmviaSetFrameSink(renderer->textureId(), &FrameProbe::onFrame, &probe);
  ASSERT_TRUE(waitUntil([&] { return probe.frames > 10 && probe.width == kWidth; }, 30000))
      << "frames " << probe.frames << " width " << probe.width;
  EXPECT_EQ(probe.height, kHeight);
  EXPECT_GE(probe.stride, kWidth * 4);
  EXPECT_TRUE(near(probe.red, c.red) && near(probe.green, c.green) && near(probe.blue, c.blue))
      << probe.red << "," << probe.green << "," << probe.blue;
  bool drawn = engine.textures().readFrame(renderer->textureId(), [&](const engine::PixelBuffer& pixels) {
    EXPECT_EQ(pixels.width, size_t(kWidth));
    EXPECT_EQ(pixels.height, size_t(kHeight));
    const uint8_t* centre = pixels.buffer + (size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
    EXPECT_TRUE(near(centre[0], c.red) && near(centre[1], c.green) && near(centre[2], c.blue));
  });
  EXPECT_TRUE(drawn);

  // The link statistics describe the stream.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto& s = peer->stats();
        return s.bitrateKbps.value_or(0) > 0 && s.fps.value_or(0) > 0 && s.width == kWidth && s.codec.has_value();
      },
      15000));
  const feedwire::LinkStats stats = peer->stats();
  EXPECT_EQ(stats.height, kHeight);
  EXPECT_EQ(stats.codec, c.codec);
  EXPECT_EQ(stats.transport, feedwire::LinkTransport::usb);
  EXPECT_EQ(peer->connectionState(), omvia_webrtc::PeerConnectionState::Connected);

  // A control patch reaches the phone and its next state confirms it.
  peer->sendControl(Json{{"torch", true}});
  EXPECT_TRUE(peer->state()->settings.torch) << "the prediction applies at once";
  auto control = phone.next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"torch", true}}));
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& m : received) {
      if (const auto* state = m.as<feedwire::StateMessage>(); state && state->settings.torch) return true;
    }
    return false;
  }));
  EXPECT_EQ(peer->state()->battery, 80) << "the phone's own report replaced the prediction";

  // "nextLens" switches the phone to its next lens.
  peer->sendAction("nextLens");
  auto lens = phone.next("lens");
  ASSERT_TRUE(lens.has_value());
  EXPECT_EQ((*lens)["lensId"], "back-wide");
  ASSERT_TRUE(waitUntil([&] { return peer->state()->settings.lensId == std::optional<std::string>("back-wide"); }));
  EXPECT_TRUE(peer->state()->caps.has_value());

  // Messages the peer does not handle itself are passed on.
  std::vector<std::string> passedOn;
  QObject::connect(peer.get(), &feedwire::ReceiverPeer::events,
                   [&](const feedwire::OmviaMessage& m) { passedOn.push_back(m.type()); });
  phone.command(Json{{"cmd", "send"}, {"message", Json{{"t", "custom"}, {"x", 1}}}});
  EXPECT_TRUE(waitUntil([&] { return !passedOn.empty(); }));
  EXPECT_EQ(passedOn, std::vector<std::string>{"custom"});

  // A second offer on the same browser connection is answered by the live
  // connection: the phone accepts the answer and the picture keeps flowing.
  ASSERT_TRUE(phone.next("answer").has_value());
  const auto streamBefore = peer->stream();
  phone.command(Json{{"cmd", "reoffer"}});
  ASSERT_TRUE(phone.next("answer").has_value()) << "the re-offer was not answered";
  const int framesAtReoffer = probe.frames;
  EXPECT_TRUE(waitUntil([&] { return probe.frames > framesAtReoffer + 15; }, 10000));
  EXPECT_EQ(peer->stream(), streamBefore);
  EXPECT_FALSE(phone.next("error", {}, 200).has_value());

  // A new picture size reaches the renderer and the sink without renegotiation.
  int resizedWidth = 0;
  renderer->setOnResize([&](int w, int, int) { resizedWidth = w; });
  phone.command(Json{{"cmd", "resize"}, {"width", 480}, {"height", 272}});
  EXPECT_TRUE(waitUntil([&] { return probe.width == 480 && probe.height == 272 && resizedWidth == 480; }, 10000))
      << probe.width << "x" << probe.height;
  EXPECT_EQ(renderer->videoWidth(), 480);

  // An offer from a new peer connection of the phone gets a new connection:
  // a new stream arrives and the picture resumes.
  phone.command(Json{{"cmd", "restart"}});
  // The new stream may show with its sound before its picture: wait for the video track.
  ASSERT_TRUE(waitUntil(
      [&] {
        return peer->stream() != nullptr && peer->stream() != streamBefore && !peer->stream()->getVideoTracks().empty();
      },
      20000));
  renderer->setSrcObject(peer->stream());
  const int framesAtRestart = probe.frames;
  EXPECT_TRUE(waitUntil([&] { return probe.frames > framesAtRestart + 10; }, 20000));

  // A candidate for an m-line the offer does not have changes nothing.
  phone.command(Json{{"cmd", "send"},
                     {"message", Json{{"t", "ice"}, {"candidate", "candidate:1 1 udp 1 127.0.0.1 9 typ host"},
                                      {"sdpMid", "7"}, {"sdpMLineIndex", 7}}}});
  const int framesAtCandidate = probe.frames;
  EXPECT_TRUE(waitUntil([&] { return probe.frames > framesAtCandidate + 10; }, 10000));

  // Once removed, the sink is not called any more.
  OmviaSetFrameSink(renderer->textureId(), nullptr, nullptr);
  int removedAt = probe.frames;
  feedwire::testing::spin(300);
  EXPECT_EQ(probe.frames, removedAt);
  renderer->dispose();

  // A malformed offer ends the current connection but not the session.
  phone.command(Json{{"cmd", "send"}, {"message", Json{{"t", "offer"}, {"sdp", "not an SDP"}}}});
  EXPECT_TRUE(waitUntil([&] { return peer->stream() == nullptr; }));
  phone.command(Json{{"cmd", "send"}, {"message", Json{{"t", "custom"}}}});
  EXPECT_TRUE(waitUntil([&] { return passedOn.size() == 2; })) << "the session no longer carries messages";
  EXPECT_TRUE(peer->session()->isOpen());

  // Closing the peer closes the session: the phone hears "bye".
  QCoro::waitFor(peer->close());
  EXPECT_EQ(peer->stream(), nullptr);
  EXPECT_TRUE(phone.next("closed").has_value());
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReceiverPeerWithBrowser,
                         ::testing::Values(CodecCase{"h264", "H264", "#20a040", 0x20, 0xa0, 0x40},
                                           CodecCase{"vp8", "VP8", "#4080c0", 0x40, 0x80, 0xc0}),
                         [](const auto& info) { return std::string(info.param.codec); });

}  // namespace
