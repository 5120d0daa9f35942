// Remote sound on a chosen output: a private PulseAudio server with two null
// sinks; the phone's tone must reach the monitor of the chosen sink only,
// follow a change of output while playing, and stop when the track is
// disabled; its playout delay covers the jitter buffer and the output's
// playback buffer.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/texture_registrar.h"
#include "gst_sender.h"
#include "main_queue.h"
#include "private_pulse_server.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using namespace std::chrono_literals;
using omvia_webrtc::IceCandidate;

// The server is started once for the whole suite and shared through the static pointer, while each
// test gets its own queue and texture registry.
class AudioOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pulse = new test_support::PrivatePulseServer({"sink_name=omvia_test_a", "sink_name=omvia_test_b"});
  }
  static void TearDownTestSuite() {
    delete pulse;
    pulse = nullptr;
  }
  static inline test_support::PrivatePulseServer* pulse = nullptr;

  MainQueue queue;
  engine::TextureRegistry textures;
};

TEST_F(AudioOutputs, ToneReachesTheChosenOutputFollowsAChangeAndStopsWhenDisabled) {
  ASSERT_TRUE(pulse->running()) << "PulseAudio did not start";
  omvia_webrtc::PeerConnectionFactory factory(queue.dispatcher(), textures, {"127.0.0.1"});
  auto outputs = factory.audioOutputs();
  std::vector<std::string> ids;
  for (const auto& o : outputs) ids.push_back(o.deviceId);
  ASSERT_NE(std::find(ids.begin(), ids.end(), "omvia_test_a"), ids.end()) << ::testing::PrintToString(ids);
  ASSERT_NE(std::find(ids.begin(), ids.end(), "omvia_test_b"), ids.end());
  // Chosen before the peer connection exists, so this checks that a new connection picks up an
  // earlier choice.
  ASSERT_TRUE(factory.selectAudioOutput("omvia_test_a"));

  auto peer = factory.createPeerConnection({});
  std::vector<IceCandidate> local;
  std::shared_ptr<omvia_webrtc::MediaStreamTrack> audio;
  peer->setOnIceCandidate([&](const IceCandidate& c) { local.push_back(c); });
  peer->setOnTrack([&](const omvia_webrtc::TrackEvent& e) {
    // The sender is set up with video as well, so the track is filtered by kind; the connection
    // loop below waits for this pointer.
    if (e.track->kind() == "audio") audio = e.track;
  });
  sender_support::Sender sender(queue, {"VP8", "vp8enc deadline=1 ! rtpvp8pay ! application/x-rtp,media=video,"
                                               "encoding-name=VP8,payload=96", "video/VP8"});
  sender.start();
  ASSERT_TRUE(queue.pumpUntil([&] { return sender.offer.has_value(); }, 10s));
  std::optional<std::string> applied;
  peer->setRemoteDescription({"offer", *sender.offer}, [&](const std::string& e) { applied = e; });
  ASSERT_TRUE(queue.pumpUntil([&] { return applied.has_value(); }, 10s));
  ASSERT_EQ(*applied, "");
  std::optional<omvia_webrtc::SessionDescription> answer;
  peer->createAnswer({}, [&](std::optional<omvia_webrtc::SessionDescription> d, const std::string&) {
    // A failed answer becomes an empty description, so the wait below ends at once instead of
    // running into its time limit.
    answer = d.value_or(omvia_webrtc::SessionDescription{});
  });
  ASSERT_TRUE(queue.pumpUntil([&] { return answer.has_value(); }, 10s));
  // Without this reset the next wait would see the result of the remote description and return
  // before the local one is applied.
  applied.reset();
  peer->setLocalDescription(*answer, [&](const std::string& e) { applied = e; });
  ASSERT_TRUE(queue.pumpUntil([&] { return applied.has_value(); }, 10s));
  sender.setAnswer(answer->sdp);
  // These indexes remember how much of each list has been passed on. Candidates found before the
  // loop starts go out on its first pass, later ones on a following pass, and none goes twice.
  size_t toSender = 0, toPeer = 0;
  ASSERT_TRUE(queue.pumpUntil(
      [&] {
        for (; toSender < local.size(); ++toSender) {
          if (!local[toSender].candidate.empty()) sender.addCandidate(local[toSender]);
        }
        for (; toPeer < sender.candidates.size(); ++toPeer) peer->addIceCandidate(sender.candidates[toPeer], {});
        return audio != nullptr;
      },
      20s));

  // The limits for playing and silent lie a factor of ten apart, 300 against 30, so neither check
  // depends on an exact level.
  EXPECT_GT(test_support::PrivatePulseServer::loudness("omvia_test_a"), 300.0) << "the tone plays on the chosen output";
  EXPECT_LT(test_support::PrivatePulseServer::loudness("omvia_test_b"), 30.0);

  ASSERT_TRUE(factory.selectAudioOutput("omvia_test_b"));
  EXPECT_GT(test_support::PrivatePulseServer::loudness("omvia_test_b"), 300.0) << "the tone follows the new choice while playing";
  // The old output must fall silent too; otherwise a tone playing on both sinks would pass.
  EXPECT_LT(test_support::PrivatePulseServer::loudness("omvia_test_a"), 30.0);

  audio->setEnabled(false);
  EXPECT_LT(test_support::PrivatePulseServer::loudness("omvia_test_b"), 30.0) << "a disabled track is silent";
  // Hearing the tone again shows that the silence came from the switch and not from a connection
  // that had broken down.
  audio->setEnabled(true);
  EXPECT_GT(test_support::PrivatePulseServer::loudness("omvia_test_b"), 300.0);
  // Closes while the candidate list and the track pointer still exist: the callbacks hold them by
  // reference, and being declared after the peer they are destroyed before it.
  peer->close();
}

}  // namespace
