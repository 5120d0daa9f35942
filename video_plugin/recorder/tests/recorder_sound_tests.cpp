// Sound captured from the chosen audio output: a private PulseAudio server
// with two null sinks, each playing its own tone.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "private_pulse_server.h"
#include "recorder/create_recorder.h"
#include "recording_fixture.h"
#include "recording_reader.h"

namespace recorder_testing {
namespace {

constexpr const char* kSinkA = "omvia_rec_a";  // "Studio Speakers"
constexpr const char* kSinkB = "omvia_rec_b";  // "Desk Headphones"
constexpr const char* kSinkC = "omvia_rec_c";  // "Radio 44k", running at 44.1 kHz

// A tone played on one sink; its volume can change while it plays.
class TonePlayer {
 public:
  // `bufferUs`: the sink's buffer; a small one makes a volume change audible
  // sooner, a large one keeps a busy machine from interrupting the tone.
  TonePlayer(const std::string& sink, double frequency, double volume, int bufferUs) {
    const std::string description = "audiotestsrc name=tone is-live=true samplesperbuffer=240 freq=" +
                                    std::to_string(frequency) + " ! pulsesink device=" + sink +
                                    " buffer-time=" + std::to_string(bufferUs) +
                                    " latency-time=" + std::to_string(std::min(bufferUs / 4, 10000));
    pipeline_ = gst_parse_launch(description.c_str(), nullptr);
    tone_ = gst_bin_get_by_name(GST_BIN(pipeline_), "tone");
    SetVolume(volume);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    playing_ = gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
  }
  ~TonePlayer() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(tone_);
    gst_object_unref(pipeline_);
  }
  bool Playing() const { return playing_; }
  // How long a change of the tone takes to reach the sink.
  double LatencySeconds() const {
    GstQuery* query = gst_query_new_latency();
    GstClockTime min = 0;
    if (gst_element_query(pipeline_, query)) gst_query_parse_latency(query, nullptr, &min, nullptr);
    gst_query_unref(query);
    return static_cast<double>(min) / GST_SECOND;
  }
  void SetVolume(double volume) { g_object_set(tone_, "volume", volume, nullptr); }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* tone_ = nullptr;
  bool playing_ = false;
};

// The sink PulseAudio plays to when nothing is chosen.
std::string DefaultSink() {
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  std::string name;
  for (GList* it = devices; it != nullptr; it = it->next) {
    GstStructure* props = gst_device_get_properties(GST_DEVICE(it->data));
    gboolean isDefault = FALSE;
    if (props && gst_structure_get_boolean(props, "is-default", &isDefault) && isDefault) {
      gchar* internal = nullptr;
      g_object_get(it->data, "internal-name", &internal, nullptr);
      name = internal ? internal : "";
      g_free(internal);
    }
    if (props) gst_structure_free(props);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return name;
}

class RecorderSound : public RecordingFolder {
 protected:
  static void SetUpTestSuite() {
    pulse = new test_support::PrivatePulseServer(
        {std::string("sink_name=") + kSinkA + " sink_properties=device.description=Studio_Speakers",
         std::string("sink_name=") + kSinkB + " sink_properties=device.description=Desk_Headphones",
         std::string("sink_name=") + kSinkC + " rate=44100 sink_properties=device.description=Radio_44k"});
  }
  static void TearDownTestSuite() {
    delete pulse;
    pulse = nullptr;
  }
  static inline test_support::PrivatePulseServer* pulse = nullptr;

  omvia::RecordOptions Options(const std::string& path, const std::string& device) {
    omvia::RecordOptions options;
    options.path = path;
    options.width = 320;
    options.height = 240;
    options.fps = 30;
    options.bitrateKbps = 1000;
    options.audioDevice = device;
    return options;
  }
};

TEST_F(RecorderSound, TheChosenOutputsSoundIsRecordedWithThePicture) {
  ASSERT_TRUE(pulse->running()) << "PulseAudio did not start";
  TonePlayer a(kSinkA, 440, 0.5, 200000);
  TonePlayer b(kSinkB, 1000, 0.5, 200000);
  TonePlayer c(kSinkC, 700, 0.5, 200000);
  ASSERT_TRUE(a.Playing() && b.Playing() && c.Playing());
  // A null sink's monitor may take a second to start carrying what plays.
  EXPECT_GT(test_support::PrivatePulseServer::loudness(kSinkA), 1000);
  EXPECT_GT(test_support::PrivatePulseServer::loudness(kSinkB), 1000);
  EXPECT_GT(test_support::PrivatePulseServer::loudness(kSinkC), 1000);
  const std::string defaultSink = DefaultSink();
  const double defaultTone = defaultSink == kSinkB ? 1000 : defaultSink == kSinkC ? 700 : 440;
  struct Case {
    std::string device;
    double tone;
  };
  // Part of the name in any letter case picks the output, whatever its rate;
  // anything else the default.
  const std::vector<Case> cases{{"studio_SPEAKERS", 440},
                                {"desk_head", 1000},
                                {"Radio", 700},
                                {"", defaultTone},
                                {"no such output", defaultTone}};
  auto recorder = omvia::CreateRecorder();
  const omvia::Image frame = GrayFrame(320, 240, 60);
  for (const Case& c : cases) {
    SCOPED_TRACE("device \"" + c.device + "\"");
    const std::string path = File("sound" + std::to_string(&c - cases.data()) + ".mp4");
    std::string message;
    ASSERT_TRUE(recorder->Start(Options(path, c.device), message)) << message;
    FeedFrames(*recorder, 75, 30, [&](int) -> const omvia::Image& { return frame; });
    ASSERT_TRUE(recorder->Stop(message)) << message;
    const TrackInfo info = Discover(path);
    EXPECT_EQ(info.error, "");
    if (!info.error.empty()) continue;
    EXPECT_EQ(info.videoCodec, "video/x-h264");
    ASSERT_TRUE(info.hasAudio);
    EXPECT_EQ(info.audioCodec, "audio/mpeg");
    EXPECT_EQ(info.audioChannels, 2);
    const DecodedAudio audio = DecodeAudio(path);
    ASSERT_TRUE(audio.complete) << audio.error;
    EXPECT_NEAR(audio.samples.size() / 48000.0, 2.5, 0.1) << "the sound lasts as long as the picture";
    // A monitor may start late and a busy machine may starve a player, so
    // the tone is asked for in part of the recording only; the other
    // outputs' tones must be absent throughout.
    const std::vector<double> wanted = ToneWindows(audio.samples, c.tone);
    EXPECT_GE(std::count_if(wanted.begin(), wanted.end(), [](double a) { return a > 0.3; }), 3)
        << "less than 0.3 s of the chosen output's tone";
    for (const double other : {440.0, 700.0, 1000.0}) {
      if (other == c.tone) continue;
      const std::vector<double> leaked = ToneWindows(audio.samples, other);
      EXPECT_LT(*std::max_element(leaked.begin(), leaked.end()), 0.03) << other << " Hz from another output";
    }
  }
}

// When the player says it meant the beep to be heard: never before the
// flash, and in the case that gives its record to the recorder, some time
// after the flash.
std::atomic<int64_t> beepMeantNs{std::numeric_limits<int64_t>::max()};

// The player's record of the beep: faint before the moment it meant it to be
// heard, loud after.
int32_t PlayedBeep(int64_t fromNs, int64_t binNs, int32_t count, float* meanSquares) {
  for (int32_t i = 0; i < count; ++i) {
    meanSquares[i] = fromNs + i * binNs >= beepMeantNs.load() ? 0.8f * 0.8f / 2 : 0.02f * 0.02f / 2;
  }
  return count;
}

// A beep played on the output together with a flash: it is recorded with the
// flash when the pictures are due as the output plays their sound (one
// player latency after they are offered), and one player latency after it
// when they are due as they are offered. A flash in the last frames keeps its
// beep, which is heard after the recording was stopped. Pictures that begin
// well after the start (a phone that joins late) keep their beeps too. When the player's
// record puts the beep earlier than the loopback brings it, the sound
// captured before that delay could settle (the recording's first seconds)
// is held back and moved by it.
TEST_F(RecorderSound, AFlashAndABeepSentTogetherLandWithinAFrameOfEachOther) {
  ASSERT_TRUE(pulse->running()) << "PulseAudio did not start";
  struct Case {
    const char* what;
    int bufferUs;
    bool dueWhenHeard;  // pictures are due one player latency after they are offered
    int flashFrame;     // of 75
    int recordEarlyMs;  // with the player's record, which puts the beep this much earlier
    int firstPictureMs = 0;  // the first picture comes this long after the start
  };
  const Case cases[] = {
      {"short buffer, pictures due as offered", 60000, false, 45, 0},
      {"long buffer, pictures due when heard", 400000, true, 45, 0},
      {"long buffer, flash in the last frames", 400000, true, 72, 0},
      {"long buffer, the loopback 60 ms later than the player's record", 400000, true, 36, 60},
      {"short buffer, the first picture 300 ms after the start", 60000, false, 45, 0, 300},
  };
  for (const Case& c : cases) {
    beepMeantNs = std::numeric_limits<int64_t>::max();
    // Faint until the beep: the output is seen to carry it before recording.
    TonePlayer beep(kSinkA, 1000, 0.02, c.bufferUs);
    ASSERT_TRUE(beep.Playing()) << c.what;
    EXPECT_GT(test_support::PrivatePulseServer::loudness(kSinkA), 100) << c.what;
    const double latency = beep.LatencySeconds();
    const std::string path = File("sync" + std::to_string(&c - cases) + ".mp4");
    omvia::RecordOptions options = Options(path, "Studio");
    auto recorder = omvia::CreateRecorder();
    if (c.recordEarlyMs > 0) recorder->SetPlayedLoudnessQuery(&PlayedBeep);
    std::string message;
    ASSERT_TRUE(recorder->Start(options, message)) << message;
    const omvia::Image dark = GrayFrame(320, 240, 10);
    const omvia::Image bright = GrayFrame(320, 240, 240);
    const int kFlash = c.flashFrame;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.firstPictureMs));
    const int64_t dueAfter = c.dueWhenHeard ? std::llround(latency * 1e9) : 0;
    FeedFrames(
        *recorder, 75, 30,
        [&](int n) -> const omvia::Image& {
          if (n == kFlash) {
            beep.SetVolume(0.8);
            beepMeantNs = omvia::MonotonicNs() + std::llround(latency * 1e9) - c.recordEarlyMs * 1'000'000LL;
          }
          return n < kFlash ? dark : bright;
        },
        dueAfter);
    ASSERT_TRUE(recorder->Stop(message)) << message;

    const DecodedVideo video = DecodeVideo(path);
    ASSERT_TRUE(video.complete) << video.error;
    double flash = -1;
    for (size_t i = 0; i < video.luma.size() && flash < 0; ++i) {
      if (video.luma[i] > 128) flash = video.times[i];
    }
    const DecodedAudio audio = DecodeAudio(path);
    ASSERT_TRUE(audio.complete) << audio.error;
    double onset = -1;
    for (size_t i = 0; i + 240 <= audio.samples.size() && onset < 0; i += 48) {
      if (ToneAmplitude(audio.samples, i, i + 240, 1000) > 0.2) onset = audio.start + i / 48000.0;
    }
    ASSERT_GE(flash, 0) << c.what;
    ASSERT_GE(onset, 0) << c.what;
    // The beep reaches the output one player latency after the volume change.
    const double expected = flash + latency - dueAfter / 1e9 - c.recordEarlyMs / 1e3;
    EXPECT_NEAR(onset, expected, 1.0 / 30) << c.what << ": flash at " << flash << " s, player latency " << latency
                                           << " s, beep recorded at " << onset << " s";
  }
}

// A server of its own, stopped in the middle of a recording.
class RecorderSoundLoss : public RecordingFolder {};

TEST_F(RecorderSoundLoss, WhenTheSoundServerStopsThePictureRecordsOnOverSilence) {
  auto pulse = std::make_unique<test_support::PrivatePulseServer>(std::vector<std::string>{"sink_name=omvia_rec_lost"});
  ASSERT_TRUE(pulse->running()) << "PulseAudio did not start";
  auto tone = std::make_unique<TonePlayer>("omvia_rec_lost", 440, 0.5, 200000);
  ASSERT_TRUE(tone->Playing());
  EXPECT_GT(test_support::PrivatePulseServer::loudness("omvia_rec_lost"), 1000);

  const std::string path = File("lost.mp4");
  omvia::RecordOptions options;
  options.path = path;
  options.width = 320;
  options.height = 240;
  options.fps = 30;
  auto recorder = omvia::CreateRecorder();
  std::string message;
  ASSERT_TRUE(recorder->Start(options, message)) << message;
  const omvia::Image frame = GrayFrame(320, 240, 60);
  FeedFrames(*recorder, 30, 30, [&](int) -> const omvia::Image& { return frame; });
  tone.reset();
  pulse.reset();
  FeedFrames(*recorder, 30, 30, [&](int) -> const omvia::Image& { return frame; });
  EXPECT_TRUE(recorder->IsRecording());
  ASSERT_TRUE(recorder->Stop(message)) << message;

  const DecodedVideo video = DecodeVideo(path);
  ASSERT_TRUE(video.complete) << video.error;
  EXPECT_EQ(video.times.size(), 60u);
  const DecodedAudio audio = DecodeAudio(path);
  ASSERT_TRUE(audio.complete) << audio.error;
  // Stopping the server takes a moment in which no frame arrives: the picture's
  // span, not its frame count, is what the sound must cover.
  const double pictureSpan = video.times.back() - video.times.front() + 1.0 / 30;
  EXPECT_NEAR(audio.samples.size() / 48000.0, pictureSpan, 0.1) << "silence keeps the sound as long as the picture";
  const std::vector<double> tone440 = ToneWindows(audio.samples, 440);
  ASSERT_GE(tone440.size(), 18u);
  EXPECT_GT(*std::max_element(tone440.begin(), tone440.begin() + 10), 0.3) << "the tone before the server stopped";
  EXPECT_LT(*std::max_element(tone440.begin() + 13, tone440.end()), 0.01) << "silence after";
}

}  // namespace
}  // namespace recorder_testing
