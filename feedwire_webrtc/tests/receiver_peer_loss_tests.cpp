// Media packets between the browser phone and the receiver get lost (nftables
// in the test's own network namespace drops a share of the RTP packets): the
// receiver asks for key frames and the picture it delivers is exact again
// within about a second of each loss, never broken for longer than a moment.
// A single lost packet comes back as a retransmission: no key frame is asked
// for and no picture is lost.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

#include "flash_picture_check.h"
#include "peer_test_media.h"
#include "private_network.h"
#include "receiver_peer.h"
#include "peer_test_server.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/frame_sink.h"

namespace {

using namespace std::chrono_literals;
using feedwire::Json;
using feedwire::testing::FlashPictureCheck;
using feedwire::testing::MediaPacketLoss;
using feedwire::testing::PhoneSim;
using feedwire::testing::waitUntil;

// Before main, while the process has one thread: the test, its receiver and
// its browser get a network of their own.
QString privateNetworkError;
const bool privateNetwork = feedwire::testing::enterPrivateNetwork(&privateNetworkError);

constexpr const char* kPin = "482913";

struct LossPhase {
  const char* name;
  int permille;
  std::chrono::milliseconds length;
  bool retransmissionsLost = false;  // every retransmission dropped too
};

// Each phase of loss, then none until the picture is exact again. Lost
// packets come back as retransmissions; in the last phase they cannot, and
// the picture heals through key frames the receiver asks for.
const LossPhase kPhases[] = {
    {"1 % loss", 10, 4000ms},
    {"5 % loss", 50, 4000ms},
    {"burst", 1000, 400ms},
    {"5 % loss without retransmissions", 50, 3000ms, true},
};

// A broken picture may show for a frame or two; an exact new one must follow
// within about a second of any loss.
constexpr auto kLongestBroken = 150ms;
constexpr auto kLongestWithoutExact = 1200ms;

struct CodecCase {
  const char* simCodec;
};

class ReceiverPeerUnderLoss : public ::testing::TestWithParam<CodecCase> {
 protected:
  static void SetUpTestSuite() { ensureCoreApplication(); }

  void SetUp() override {
    ASSERT_TRUE(privateNetwork) << privateNetworkError.toStdString();
    ASSERT_TRUE(loss.available()) << loss.error().toStdString();
    receiver = std::make_unique<PeerTestServer>(
        [this](std::shared_ptr<feedwire::SenderSession> session) {
          peer = std::make_unique<feedwire::ReceiverPeer>(session, media.factory);
        },
        admitPin(kPin), QStringList{PhoneSim::kOrigin});
    port = receiver->port;
  }

  void TearDown() override {
    if (renderer) {
      OmviaSetFrameSink(renderer->textureId(), nullptr, nullptr);
      renderer->dispose();
    }
    if (peer) QCoro::waitFor(peer->close());
    peer.reset();
    receiver.reset();
  }

  // A phone flashing the check's colours into a renderer whose frames go to
  // the check, its picture exact for a second before anything is lost.
  void startFlashingPhone() {
    phone = std::make_unique<PhoneSim>(QStringList{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port), "--pin",
                                                   kPin, "--codec", GetParam().simCodec, "--width", "640", "--height",
                                                   "360", "--timeout", "120"});
    ASSERT_TRUE(phone->started()) << phone->failure().toStdString();
    ASSERT_TRUE(phone->next("welcome").has_value());
    Json colors = Json::array();
    for (const auto& name : check.colorNames()) colors.push_back(name);
    phone->command(Json{{"cmd", "flash"}, {"colors", colors}});
    ASSERT_TRUE(waitUntil([&] { return peer && peer->stream() && !peer->stream()->getVideoTracks().empty(); }, 30000));
    renderer = media.factory.createVideoRenderer();
    renderer->setSrcObject(peer->stream());
    OmviaSetFrameSink(renderer->textureId(), &FlashPictureCheck::onFrame, &check);
    const auto start = FlashPictureCheck::Clock::now();
    ASSERT_TRUE(waitUntil([&] { return check.exactSince(start + 1s).has_value(); }, 20000))
        << "no exact picture without loss: " << check.describe(start, FlashPictureCheck::Clock::now());
  }

  PeerTestMedia media;
  MediaPacketLoss loss;
  // Moderate colours: the decoders' colour conversions differ most on saturated ones.
  FlashPictureCheck check{{{0xc0, 0x60, 0x60}, {0x60, 0xb0, 0x70}, {0x60, 0x70, 0xc0}, {0xc0, 0xb0, 0x60}}};
  std::unique_ptr<PhoneSim> phone;
  std::shared_ptr<omvia_webrtc::VideoRenderer> renderer;
  std::unique_ptr<PeerTestServer> receiver;
  quint16 port = 0;
  std::unique_ptr<feedwire::ReceiverPeer> peer;
};

// The phone's video sender's figures (see senderStats in tools/phone_sim).
Json senderStats(PhoneSim& phone) {
  phone.command(Json{{"cmd", "senderStats"}});
  auto result = phone.next("result", [](const Json& e) { return e.value("cmd", "") == "senderStats"; });
  return result && (*result)["value"].is_object() ? (*result)["value"] : Json::object();
}

TEST_P(ReceiverPeerUnderLoss, PictureIsExactAgainWithinASecondOfEachLoss) {
  ASSERT_NO_FATAL_FAILURE(startFlashingPhone());

  const Json negotiated = senderStats(*phone);
  ASSERT_TRUE(negotiated.contains("rtxPayloadType") && negotiated["rtxPayloadType"].is_number()) << negotiated.dump();
  const int rtxPayloadType = negotiated["rtxPayloadType"].get<int>();
  for (const LossPhase& phase : kPhases) {
    SCOPED_TRACE(phase.name);
    const uint64_t droppedBefore = loss.dropped().value_or(0);
    const auto from = FlashPictureCheck::Clock::now();
    ASSERT_TRUE(loss.set(phase.permille, phase.retransmissionsLost ? std::optional<int>(rtxPayloadType) : std::nullopt))
        << loss.error().toStdString();
    feedwire::testing::spin(int(phase.length.count()));
    // At 1 % a stream of flat pictures (some 60 packets a second) goes a whole
    // phase without a drop about one time in ten: the phase lasts until one.
    ASSERT_TRUE(waitUntil([&] { return loss.dropped().value_or(0) > droppedBefore; }, 10000))
        << "no media packet was dropped";
    ASSERT_TRUE(loss.clear()) << loss.error().toStdString();
    const auto lossEnded = FlashPictureCheck::Clock::now();
    const uint64_t dropped = loss.dropped().value_or(0) - droppedBefore;
    ASSERT_TRUE(waitUntil([&] { return check.exactSince(lossEnded).has_value(); }, 5000))
        << "the picture did not heal: " << check.describe(from, FlashPictureCheck::Clock::now());
    const auto to = *check.exactSince(lossEnded);
    const FlashPictureCheck::Span span = check.span(from, to);
    std::printf("[ figures  ] %s %s: %llu packets dropped, %s, exact again %lld ms after the loss ended\n",
                GetParam().simCodec, phase.name, static_cast<unsigned long long>(dropped), check.describe(from, to).c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - lossEnded).count()));
    EXPECT_LE(span.longestBroken, kLongestBroken) << check.describe(from, to);
    // While every packet is lost nothing new can show: the time counts from the burst's end.
    const auto blackout = phase.permille >= 1000 ? phase.length : 0ms;
    EXPECT_LE(span.longestWithoutExact, kLongestWithoutExact + blackout) << check.describe(from, to);
    EXPECT_LE(to - lossEnded, kLongestWithoutExact) << "the picture took long to heal after the loss";
  }

  // The receiver's key frame requests reached the phone's encoder.
  const Json sent = senderStats(*phone);
  ASSERT_FALSE(sent.empty());
  std::printf("[ figures  ] %s phone: %d PLI, %d FIR, %d NACK, %d retransmitted, %d key frames of %d frames\n",
              GetParam().simCodec, sent.value("pliCount", 0), sent.value("firCount", 0), sent.value("nackCount", 0),
              sent.value("retransmittedPacketsSent", 0), sent.value("keyFramesEncoded", 0),
              sent.value("framesEncoded", 0));
  EXPECT_GT(sent.value("pliCount", 0), 0);
  EXPECT_GT(sent.value("keyFramesEncoded", 0), 1);

}

TEST_P(ReceiverPeerUnderLoss, SingleLostPacketIsRetransmittedWithoutKeyFrame) {
  ASSERT_NO_FATAL_FAILURE(startFlashingPhone());

  const Json before = senderStats(*phone);
  ASSERT_TRUE(before.value("rtx", false)) << "the answer negotiated no retransmissions: " << before.dump();
  ASSERT_TRUE(before.contains("payloadType") && before["payloadType"].is_number());
  const uint64_t droppedBefore = loss.dropped().value_or(0);
  const auto from = FlashPictureCheck::Clock::now();
  ASSERT_TRUE(loss.dropNext(before["payloadType"].get<int>())) << loss.error().toStdString();
  ASSERT_TRUE(waitUntil([&] { return loss.dropped().value_or(0) > droppedBefore; }, 5000)) << "no packet was dropped";
  ASSERT_TRUE(loss.clear()) << loss.error().toStdString();
  EXPECT_EQ(loss.dropped().value_or(0), droppedBefore + 1);
  // The picture goes on well past the time a missing packet is given up.
  const auto later = FlashPictureCheck::Clock::now() + 1s;
  ASSERT_TRUE(waitUntil([&] { return check.exactSince(later).has_value(); }, 5000))
      << check.describe(from, FlashPictureCheck::Clock::now());
  const auto to = FlashPictureCheck::Clock::now();
  const Json after = senderStats(*phone);
  std::printf("[ figures  ] %s single loss: %s; phone: %d retransmitted, %d PLI\n", GetParam().simCodec,
              check.describe(from, to).c_str(),
              after.value("retransmittedPacketsSent", 0) - before.value("retransmittedPacketsSent", 0),
              after.value("pliCount", 0) - before.value("pliCount", 0));
  EXPECT_GT(after.value("retransmittedPacketsSent", 0), before.value("retransmittedPacketsSent", 0));
  // (The phone's H.264 encoder makes key frames of its own when the flashing
  // picture changes colour: the requests tell, not the key frames.)
  EXPECT_EQ(after.value("pliCount", 0), before.value("pliCount", 0)) << "a key frame was asked for";
  EXPECT_EQ(after.value("firCount", 0), before.value("firCount", 0)) << "a key frame was asked for";
  EXPECT_EQ(check.span(from, to).brokenFrames, 0) << check.describe(from, to);

}

INSTANTIATE_TEST_SUITE_P(Codecs, ReceiverPeerUnderLoss, ::testing::Values(CodecCase{"h264"}, CodecCase{"vp8"}),
                         [](const auto& info) { return std::string(info.param.simCodec); });

}  // namespace
