// Recording through the channel with the recorder built into the plug-in:
// real files, read back with GStreamer's MP4 demuxer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "plugin_fixture.h"
#include "recording_reader.h"

namespace {

using namespace plugin_testing;

// Delivers frames of one source through the hook, 30 a second, until destroyed.
class FrameFeeder {
 public:
  // The thread builds its frame once and sends it again and again; the stride of 640 is 160 * 4,
  // so rows have no padding. The result of a delivery is ignored, so feeding an id without a sink
  // does no harm to the loop.
  FrameFeeder(DeliverFn deliver, int64_t id) {
    thread_ = std::thread([this, deliver, id] {
      const std::vector<uint8_t> frame = SolidBgra(160, 120, 640, 30, 90, 200);
      while (running_) {
        deliver(id, frame.data(), 160, 120, 640, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
      }
    });
  }
  // Joining means no delivery is running once the destructor returns. The wait is at most the
  // current delivery plus one 33 ms sleep.
  ~FrameFeeder() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class PluginRecording : public PluginWithHookTest {
 protected:
  void SetUp() override {
    PluginWithHookTest::SetUp();
    // Process id and test name together keep tests that run in parallel processes out of each
    // other's folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("omvia-plugin-recording-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    // The output size differs from the feeder's 160x120 frames, so a file of 320x240 shows that
    // the composed output was recorded and not the source.
    Call("configure", ValueMap{{"width", int32_t{320}}, {"height", int32_t{240}}, {"fps", int32_t{30}}});
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  MethodReply StartRecording(const std::string& path) {
    return Call("startRecording", ValueMap{{"path", path}, {"audio", false}, {"bitrateKbps", int32_t{1000}}});
  }
  // Gives up after WaitUntil's default five seconds, so a recording that doesn't advance fails the
  // test instead of hanging it.
  bool RecordedAtLeast(double seconds) {
    return WaitUntil([&] { return Key(Call("stats"), "recordSeconds").as<double>() >= seconds; });
  }

  std::filesystem::path folder_;
};

TEST_F(PluginRecording, RecordsTheOutputAndStatsFollowTheRecording) {
  ASSERT_TRUE(Attach(11));
  const std::string path = (folder_ / "clip.mp4").string();
  {
    // The feeder outlives the stop call, so frames keep arriving while the recording is being
    // closed.
    FrameFeeder feeder(deliver_, 11);
    const MethodReply start = StartRecording(path);
    ASSERT_EQ(start.value, Value(true)) << start.message;
    ASSERT_TRUE(RecordedAtLeast(1.0));
    // Taken before the stop, because the same keys are expected to fall back to false and 0.0
    // afterwards.
    const MethodReply stats = Call("stats");
    EXPECT_EQ(Key(stats, "recording"), Value(true));
    EXPECT_EQ(Key(stats, "recordError"), Value(std::string()));
    const MethodReply stop = Call("stopRecording");
    EXPECT_TRUE(stop.ok()) << stop.message;
  }
  const MethodReply stats = Call("stats");
  EXPECT_EQ(Key(stats, "recording"), Value(false));
  EXPECT_EQ(Key(stats, "recordSeconds"), Value(0.0));

  const recorder_testing::TrackInfo info = recorder_testing::Discover(path);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.videoCodec, "video/x-h264");
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  // Slightly below the 1.0 second waited for, which leaves room for the difference between the
  // reported time and the file's duration.
  EXPECT_GE(info.durationSeconds, 0.9);
  const recorder_testing::DecodedVideo video = recorder_testing::DecodeVideo(path);
  EXPECT_TRUE(video.complete) << video.error;
  EXPECT_GE(video.times.size(), 15u) << "a second of frames, about 30 of them";
}

TEST_F(PluginRecording, FailuresAnswerWithTheRecordCode) {
  // Nothing creates the "missing" folder, so the file cannot be created and the start itself has
  // to fail.
  const MethodReply missing = StartRecording((folder_ / "missing" / "clip.mp4").string());
  EXPECT_EQ(missing.code, "record");
  EXPECT_NE(missing.message.find("failed"), std::string::npos) << missing.message;
  EXPECT_EQ(Key(Call("stats"), "recording"), Value(false));

  // No frame arrives: the stop says so, once, and so do the stats until the next start.
  const std::string empty = (folder_ / "empty.mp4").string();
  // The start succeeds although no source is attached; the lack of frames only shows at the stop.
  ASSERT_EQ(StartRecording(empty).value, Value(true));
  const MethodReply stop = Call("stopRecording");
  EXPECT_EQ(stop.code, "record");
  EXPECT_NE(stop.message.find("no video frame"), std::string::npos) << stop.message;
  EXPECT_EQ(Key(Call("stats"), "recordError"), Value(stop.message));
  // The error was already handed out by the first stop, so a second one with nothing recording
  // succeeds.
  EXPECT_TRUE(Call("stopRecording").ok());
  EXPECT_FALSE(std::filesystem::exists(empty));
}

// No stopRecording is sent here: tearing down the engine alone has to leave a playable file.
TEST_F(PluginRecording, DestroyingThePluginWhileRecordingFinishesTheFile) {
  ASSERT_TRUE(Attach(12));
  const std::string path = (folder_ / "cut.mp4").string();
  {
    FrameFeeder feeder(deliver_, 12);
    ASSERT_EQ(StartRecording(path).value, Value(true));
    ASSERT_TRUE(RecordedAtLeast(0.5));
  }
  // The feeder is already gone, so no frame is delivered during teardown. The channel goes before
  // the engine whose messenger it uses, and the file is read only after both.
  channel_.reset();
  engine_.reset();
  const recorder_testing::TrackInfo info = recorder_testing::Discover(path);
  ASSERT_EQ(info.error, "");
  EXPECT_GE(info.durationSeconds, 0.4) << "the index and duration were written";
  EXPECT_TRUE(recorder_testing::DecodeVideo(path).complete);
}

}  // namespace
