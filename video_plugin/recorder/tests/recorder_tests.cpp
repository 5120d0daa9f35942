// The recorder with real GStreamer elements and real files, read back with
// GStreamer's MP4 demuxer and decoders.
#include <gtest/gtest.h>

#include <filesystem>

#include "recorder/create_recorder.h"
#include "recording_fixture.h"
#include "recording_reader.h"

namespace recorder_testing {
namespace {

using omvia::Image;
using omvia::RecordOptions;

// Every test here starts from these settings, without sound. Only the time-lapse test switches
// sound on, to show that it is ignored.
RecordOptions Options(const std::string& path, int32_t width, int32_t height, int32_t fps) {
  RecordOptions options;
  options.path = path;
  options.width = width;
  options.height = height;
  options.fps = fps;
  options.bitrateKbps = 2000;
  options.audio = false;
  return options;
}

class Recorder : public RecordingFolder {};

struct LengthCase {
  const char* name;
  // Goes into RecorderTuning to pick the encoder. The other tests create the recorder with its
  // default tuning.
  const char* encoder;
  int32_t width;
  int32_t height;
  int32_t fps;
  int frames;
};

// The name of a parameterised test ends in a slash and an index, so its folder lies one level
// deeper, and SetUp has to create both levels.
class RecordingLength : public RecordingFolder, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(RecordingLength, VideoIsH264AtTheOutputSizeAndAsLongAsTheRecording) {
  const LengthCase c = GetParam();
  const std::string path = File(c.name);
  omvia::RecorderTuning tuning;
  tuning.encoder = c.encoder;
  auto recorder = omvia::CreateRecorder(tuning);
  std::string message;
  ASSERT_TRUE(recorder->Start(Options(path, c.width, c.height, c.fps), message)) << message;
  EXPECT_TRUE(recorder->IsRecording());
  const Image dark = GrayFrame(c.width, c.height, 40);
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // reference FeedFrames receives would point at a destroyed temporary.
  FeedFrames(*recorder, c.frames, c.fps, [&](int) -> const Image& { return dark; });
  const double seconds = static_cast<double>(c.frames) / c.fps;
  // Has to be read before Stop, which sets it back to 0. The margin is two frames plus 50 ms: 45
  // frames at 30 fps must read 1.5 s, give or take 0.117 s.
  EXPECT_NEAR(recorder->RecordedSeconds(), seconds, 2.0 / c.fps + 0.05);
  ASSERT_TRUE(recorder->Stop(message)) << message;
  EXPECT_FALSE(recorder->IsRecording());
  EXPECT_EQ(recorder->RecordedSeconds(), 0);

  const TrackInfo info = Discover(path);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.videoCodec, "video/x-h264");
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_FALSE(info.hasAudio);
  EXPECT_NEAR(info.durationSeconds, seconds, 2.0 / c.fps);

  const DecodedVideo video = DecodeVideo(path);
  ASSERT_TRUE(video.complete) << video.error;
  // No fed frame may be lost or doubled. This is an ASSERT because the lines below index into the
  // frames and would read out of range on an empty result.
  ASSERT_EQ(static_cast<int>(video.times.size()), c.frames);
  // First to last frame spans one period less than the recording, so the last frame's own period
  // is added: 44/30 + 1/30 = 1.5 s for 45 frames.
  EXPECT_NEAR(video.times.back() - video.times.front() + 1.0 / c.fps, seconds, 2.0 / c.fps);
  EXPECT_NEAR(video.luma[c.frames / 2], VideoLuma(40), 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordingLength,
                         ::testing::Values(LengthCase{"clip.mp4", "x264enc", 640, 360, 30, 45},
                                           LengthCase{"CLIP.MOV", "openh264enc", 320, 240, 15, 24}));

TEST_F(Recorder, TimeLapseKeepsEveryNthFramePlaysThemAtTheFrameRateAndHasNoSound) {
  const std::string path = File("timelapse.mp4");
  RecordOptions options = Options(path, 320, 240, 30);
  // One frame in ten is kept, so the 300 frames fed below within about one second leave 30, which
  // play for one second at 30 fps.
  options.timelapse = 10;
  options.audio = true;  // a time-lapse never records sound
  auto recorder = omvia::CreateRecorder();
  std::string message;
  ASSERT_TRUE(recorder->Start(options, message)) << message;
  // Frame n shows level 16 + n / 10 * 7: the kept frames 0, 10, 20, ... climb in steps of 7.
  std::vector<Image> levels;
  // The last level is 16 + 29 * 7 = 219, which still fits in a byte. A step of 7 is about 6 in
  // decoded luma, so the tolerance of 2 further down can tell neighbouring steps apart.
  for (int step = 0; step < 30; ++step) levels.push_back(GrayFrame(320, 240, static_cast<uint8_t>(16 + step * 7)));
  FeedFrames(*recorder, 300, 300, [&](int n) -> const Image& { return levels[n / 10]; });
  // Compared without a margin, since the length must follow from the 30 kept frames and not from
  // the clock that paced the feeding.
  EXPECT_DOUBLE_EQ(recorder->RecordedSeconds(), 1.0);
  ASSERT_TRUE(recorder->Stop(message)) << message;

  const TrackInfo info = Discover(path);
  ASSERT_EQ(info.error, "");
  EXPECT_FALSE(info.hasAudio);
  EXPECT_NEAR(info.durationSeconds, 1.0, 1.0 / 30);
  const DecodedVideo video = DecodeVideo(path);
  ASSERT_TRUE(video.complete) << video.error;
  ASSERT_EQ(video.times.size(), 30u);
  for (size_t i = 0; i < video.times.size(); ++i) {
    EXPECT_NEAR(video.times[i], i / 30.0, 0.002) << i;
    EXPECT_NEAR(video.luma[i], VideoLuma(16 + static_cast<int>(i) * 7), 2) << i;
  }
}

TEST_F(Recorder, FramesOfAnotherSizeAreSkipped) {
  const std::string path = File("sizes.mp4");
  auto recorder = omvia::CreateRecorder();
  std::string message;
  ASSERT_TRUE(recorder->Start(Options(path, 320, 240, 30), message)) << message;
  const Image right = GrayFrame(320, 240, 100);
  const Image other = GrayFrame(640, 360, 200);
  // Frames 10 to 19 have the wrong size, which leaves 20 of the 30 in the file. Right-sized frames
  // after them must still be accepted.
  FeedFrames(*recorder, 30, 30, [&](int n) -> const Image& { return n >= 10 && n < 20 ? other : right; });
  ASSERT_TRUE(recorder->Stop(message)) << message;
  const DecodedVideo video = DecodeVideo(path);
  ASSERT_TRUE(video.complete) << video.error;
  EXPECT_EQ(video.times.size(), 20u);
}

TEST_F(Recorder, StartingAgainFinishesTheFirstFile) {
  auto recorder = omvia::CreateRecorder();
  std::string message;
  const Image frame = GrayFrame(320, 240, 90);
  // There is no Stop between the rounds, so the second Start has to complete first.mp4 by itself.
  // Each file then holds its own 15 frames, or 0.5 s.
  for (const char* name : {"first.mp4", "second.mp4"}) {
    ASSERT_TRUE(recorder->Start(Options(File(name), 320, 240, 30), message)) << message;
    FeedFrames(*recorder, 15, 30, [&](int) -> const Image& { return frame; });
  }
  ASSERT_TRUE(recorder->Stop(message)) << message;
  for (const char* name : {"first.mp4", "second.mp4"}) {
    const TrackInfo info = Discover(File(name));
    ASSERT_EQ(info.error, "") << name;
    EXPECT_NEAR(info.durationSeconds, 0.5, 2.0 / 30) << name;
    const DecodedVideo video = DecodeVideo(File(name));
    EXPECT_TRUE(video.complete) << name << ": " << video.error;
    EXPECT_EQ(video.times.size(), 15u) << name;
  }
}

TEST_F(Recorder, ARecordingWithoutFramesFailsAtStopAndLeavesNoFile) {
  const std::string path = File("empty.mp4");
  auto recorder = omvia::CreateRecorder();
  std::string message;
  // Stop on a recorder that was never started counts as success.
  EXPECT_TRUE(recorder->Stop(message)) << "idle";
  ASSERT_TRUE(recorder->Start(Options(path, 320, 240, 30), message)) << message;
  EXPECT_FALSE(recorder->Stop(message));
  EXPECT_NE(message.find("no video frame"), std::string::npos) << message;
  EXPECT_FALSE(recorder->Failure().empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  message.clear();
  // The failed Stop above has already returned the recorder to idle, so this one succeeds like the
  // first. Failure() was checked before this call.
  EXPECT_TRUE(recorder->Stop(message)) << "the failure is reported once";
}

}  // namespace
}  // namespace recorder_testing
