// Remote sound on a chosen output: a private PulseAudio server with two null
// sinks; the phone's tone must reach the monitor of the chosen sink only,
// follow a change of output while playing, and stop when the track is
// disabled.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/texture_registrar.h"
#include "gst_sender.h"
#include "main_queue.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using namespace std::chrono_literals;
using omvia_webrtc::IceCandidate;

pid_t gPulse = -1;
std::filesystem::path gRuntime;

// Root mean square of 16-bit samples recorded from a sink's monitor for a while.
double loudness(const std::string& sink) {
  std::string description = "pulsesrc device=" + sink +
                            ".monitor ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=48000 "
                            "! appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
    return -1;
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  double sum = 0;
  size_t count = 0;
  size_t skipped = 0;
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (count < 24000 && std::chrono::steady_clock::now() < deadline) {  // half a second after a short settle
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 200 * GST_MSECOND);
    if (sample == nullptr) continue;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* samples = reinterpret_cast<const int16_t*>(map.data);
      for (size_t i = 0; i < map.size / 2; ++i) {
        if (skipped < 9600) {
          ++skipped;
          continue;
        }
        sum += double(samples[i]) * samples[i];
        ++count;
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  return count > 0 ? std::sqrt(sum / double(count)) : -1;
}

class AudioOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/omvia-pulse-XXXXXX";
    gRuntime = mkdtemp(pattern);
    std::string socket = (gRuntime / "native").string();
    gPulse = fork();
    if (gPulse == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      setenv("XDG_RUNTIME_DIR", gRuntime.c_str(), 1);
      setenv("HOME", gRuntime.c_str(), 1);
      std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr", "--log-level=error", ("--load=" + native).c_str(),
             "--load=module-null-sink sink_name=omvia_test_a", "--load=module-null-sink sink_name=omvia_test_b",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) usleep(50'000);
    gst_init(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    if (gPulse > 0) {
      kill(gPulse, SIGTERM);
      waitpid(gPulse, nullptr, 0);
    }
    std::filesystem::remove_all(gRuntime);
  }

  MainQueue queue;
  engine::TextureRegistry textures;
};

TEST_F(AudioOutputs, ToneReachesTheChosenOutputFollowsAChangeAndStopsWhenDisabled) {
  ASSERT_TRUE(std::filesystem::exists(gRuntime / "native")) << "PulseAudio did not start";
  omvia_webrtc::PeerConnectionFactory factory(queue.dispatcher(), textures, {"127.0.0.1"});
  auto outputs = factory.audioOutputs();
  std::vector<std::string> ids;
  for (const auto& o : outputs) ids.push_back(o.deviceId);
  ASSERT_NE(std::find(ids.begin(), ids.end(), "omvia_test_a"), ids.end()) << ::testing::PrintToString(ids);
  ASSERT_NE(std::find(ids.begin(), ids.end(), "omvia_test_b"), ids.end());
  ASSERT_TRUE(factory.selectAudioOutput("omvia_test_a"));

  auto peer = factory.createPeerConnection({});
  std::vector<IceCandidate> local;
  std::shared_ptr<omvia_webrtc::MediaStreamTrack> audio;
  peer->setOnIceCandidate([&](const IceCandidate& c) { local.push_back(c); });
  peer->setOnTrack([&](const omvia_webrtc::TrackEvent& e) {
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
    answer = d.value_or(omvia_webrtc::SessionDescription{});
  });
  ASSERT_TRUE(queue.pumpUntil([&] { return answer.has_value(); }, 10s));
  applied.reset();
  peer->setLocalDescription(*answer, [&](const std::string& e) { applied = e; });
  ASSERT_TRUE(queue.pumpUntil([&] { return applied.has_value(); }, 10s));
  sender.setAnswer(answer->sdp);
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

  EXPECT_GT(loudness("omvia_test_a"), 300.0) << "the tone plays on the chosen output";
  EXPECT_LT(loudness("omvia_test_b"), 30.0);

  ASSERT_TRUE(factory.selectAudioOutput("omvia_test_b"));
  EXPECT_GT(loudness("omvia_test_b"), 300.0) << "the tone follows the new choice while playing";
  EXPECT_LT(loudness("omvia_test_a"), 30.0);

  audio->setEnabled(false);
  EXPECT_LT(loudness("omvia_test_b"), 30.0) << "a disabled track is silent";
  audio->setEnabled(true);
  EXPECT_GT(loudness("omvia_test_b"), 300.0);
  peer->close();
}

}  // namespace
