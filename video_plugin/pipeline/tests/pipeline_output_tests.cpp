// The pipeline's hand-offs: virtual camera start messages and size following,
// the recorder, the overlay on every output, and snapshots of the last output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "pipeline/clock.h"
#include "pipeline/pipeline.h"
#include "pipeline_test_support.h"

namespace omvia {
namespace {

using testing::CapturingCamera;
using testing::CapturingRecorder;
using testing::FastTimings;
using testing::ReadPreview;
using testing::SolidFrame;
using testing::WaitUntil;

// Stands in for the WebRTC module's answer to when a delivered frame is due.
std::atomic<int64_t> dueFromModule{0};
// The pipeline is handed plain function addresses, so the test passes its answers through globals;
// they are atomic because the caller may be on another thread.
int64_t DueFromModule() { return dueFromModule.load(); }
std::atomic<int32_t> guessedFromModule{0};
int32_t GuessedFromModule() { return guessedFromModule.load(); }

struct CameraCase {
  const char* name;
  std::function<void(CapturingCamera::State&)> setup;
  bool ok;
  const char* message;
};

// Walks the ways a start can end. The refused registration returns -5, which the message shows as
// its 32-bit pattern, 0xFFFFFFFB. In the "registered on demand" row the fake's status stays 0, so
// the registration made during the start succeeds and the start goes on.
TEST(PipelineCamera, StartFailuresCarryTheirMessages) {
  const CameraCase cases[] = {
      {"library missing", [](auto& s) { s.loadable = false; }, false, "OmviaCamera.dll not found next to the app"},
      {"registration refused", [](auto& s) { s.registered = false, s.registerStatus = -5; }, false,
       "Omvia Camera registration failed (0xFFFFFFFB)"},
      {"registered on demand", [](auto& s) { s.registered = false; }, true, ""},
      {"create fails", [](auto& s) { s.createFails = true; }, false,
       "Omvia Camera is already in use by another Omvia window"},
      {"ready", [](auto&) {}, true, ""},
  };
  for (const CameraCase& c : cases) {
    auto state = std::make_shared<CapturingCamera::State>();
    // The state is changed without its lock, which is fine only because no pipeline shares it yet.
    c.setup(*state);
    PipelineParts parts;
    parts.camera = std::make_unique<CapturingCamera>(state);
    Pipeline pipeline(std::move(parts), FastTimings());
    std::string message;
    EXPECT_EQ(pipeline.StartVirtualCamera(message), c.ok) << c.name;
    if (!c.ok) EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(pipeline.GetStats().vcamRunning, c.ok) << c.name;
  }

  // A pipeline built without a camera must report the same message as a missing library, and
  // 0x8007007E, the Windows code for a module that was not found.
  Pipeline without({}, FastTimings());
  std::string message;
  EXPECT_FALSE(without.StartVirtualCamera(message));
  EXPECT_EQ(message, "OmviaCamera.dll not found next to the app");
  EXPECT_EQ(without.RegisterVirtualCamera(true), static_cast<int32_t>(0x8007007E));
  const VirtualCameraStatus status = without.CameraStatus();
  EXPECT_FALSE(status.loaded);
  EXPECT_FALSE(status.running);
}

TEST(PipelineCamera, RunningCameraFollowsOutputSizeAndStoppedCameraStaysStopped) {
  auto state = std::make_shared<CapturingCamera::State>();
  PipelineParts parts;
  parts.camera = std::make_unique<CapturingCamera>(state);
  Pipeline pipeline(std::move(parts), FastTimings());
  std::string message;
  ASSERT_TRUE(pipeline.StartVirtualCamera(message));
  EXPECT_EQ(state->width, 1280);
  EXPECT_EQ(state->height, 720);
  ASSERT_TRUE(pipeline.StartVirtualCamera(message));  // same size: same instance
  EXPECT_EQ(state->starts, 1);

  // The fake rounds down to a multiple of 4, so 642 becomes 640. The new size is checked without
  // waiting: the restart must be done by the time UpdateConfig returns.
  pipeline.UpdateConfig([](PipelineConfig& c) { c.width = 642; });
  EXPECT_EQ(state->width, 640);
  EXPECT_EQ(state->starts, 2);
  pipeline.UpdateConfig([](PipelineConfig& c) { c.fps = 60; });  // size unchanged: no restart
  EXPECT_EQ(state->starts, 2);

  // Frames reach the camera at the configured size.
  pipeline.AddSource(1);
  const auto frame = SolidFrame(16, 16, 1, 2, 3);
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 16, 16, 64, 0);
  // The fake keeps only frames of exactly its own size, so one kept frame already proves that the
  // output is 640 wide and not 642.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(state->lock);
    return !state->frames.empty();
  }));
  {
    std::lock_guard guard(state->lock);
    EXPECT_EQ(state->frames.back().width, 640);
    EXPECT_EQ(state->frames.back().height, 720);
  }

  pipeline.StopVirtualCamera();
  EXPECT_FALSE(pipeline.GetStats().vcamRunning);
  // A size change must not bring a stopped camera back, so the start count stays at 2.
  pipeline.UpdateConfig([](PipelineConfig& c) { c.width = 320; });
  EXPECT_FALSE(state->hasCamera);
  EXPECT_EQ(state->starts, 2);
}

// Follows the due time of a frame through three stages: no query installed, a guessed answer, and
// a known one. The frames are delivered from the test's thread and recorded later, hence the waits
// between the steps.
TEST(PipelineRecorder, OptionsTakeTheOutputSizeAndFramesAreHandedOver) {
  auto state = std::make_shared<CapturingRecorder::State>();
  PipelineParts parts;
  parts.recorder = std::make_unique<CapturingRecorder>(state);
  Pipeline pipeline(std::move(parts), FastTimings());
  pipeline.UpdateConfig([](PipelineConfig& c) {
    c.width = 96;
    c.height = 64;
    c.fps = 24;
  });
  RecordOptions options;
  options.path = "clip.mp4";
  // Zero leaves the rate to the pipeline, which fills in the configured 24.
  options.fps = 0;
  std::string message;
  ASSERT_TRUE(pipeline.StartRecording(options, message));
  EXPECT_EQ(state->options.width, 96);
  EXPECT_EQ(state->options.height, 64);
  EXPECT_EQ(state->options.fps, 24);

  pipeline.AddSource(1);
  const auto frame = SolidFrame(8, 8, 1, 2, 3);
  // The two clock readings bracket the delivery, so a due time between them must have been taken
  // on arrival and not after processing.
  const int64_t before = MonotonicNs();
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 8, 8, 32, 0);
  const int64_t after = MonotonicNs();
  // The fake counts only frames of the size given at the start, so this also proves that 96 x 64
  // pictures arrive.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(state->lock);
    return state->frames > 0;
  }));
  {
    // Without word from the WebRTC module a frame is due as it arrives, not
    // when its processing ends.
    std::lock_guard guard(state->lock);
    EXPECT_GE(state->firstDueNs, before);
    EXPECT_LE(state->firstDueNs, after);
  }
  // The module says when a frame is due (when the sound captured with it is
  // played) and that this is still a guess; the frame is recorded as due
  // then, and a repeat of it while the phone stalls is due as long after its
  // own publication, as much a guess.
  pipeline.SetPresentationTimeQuery(&DueFromModule, &GuessedFromModule);
  constexpr int64_t kLead = 250 * kNsPerMs;
  const int64_t due = MonotonicNs() + kLead;
  // Both answers must be in place before the frame is delivered, as they belong to that frame.
  dueFromModule = due;
  guessedFromModule = 1;
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 8, 8, 32, 0);
  // The due time is handed on unchanged, so an exact match identifies this frame. The 2 ms polling
  // is much shorter than the 30 ms before a repeat, which overwrites the value.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(state->lock);
    return state->lastDueNs == due;
  }));
  // No further frame has been delivered, so a different due time can come only from a repeat.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(state->lock);
    return state->lastDueNs != due;
  })) << "the stalled frame is repeated";
  {
    std::lock_guard guard(state->lock);
    // A repeat is due 250 ms after its publication, and the fake reads the clock slightly later,
    // so the difference stays at or just below 250 ms: written 5 ms late, it is 245. The 100 ms of
    // slack is for a busy machine.
    EXPECT_GE(state->lastDueNs - state->lastWrittenNs, kLead - 100 * kNsPerMs);
    EXPECT_LE(state->lastDueNs - state->lastWrittenNs, kLead);
    EXPECT_TRUE(state->lastDueGuessed);
  }
  // Once the module knows, the frames say so.
  const int64_t known = MonotonicNs() + kLead;
  dueFromModule = known;
  guessedFromModule = 0;
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 8, 8, 32, 0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(state->lock);
    return state->lastDueNs == known;
  }));
  {
    std::lock_guard guard(state->lock);
    EXPECT_FALSE(state->lastDueGuessed);
  }
  EXPECT_TRUE(pipeline.GetStats().recording);
  EXPECT_TRUE(pipeline.StopRecording(message));
  EXPECT_FALSE(pipeline.GetStats().recording);

  // Without a recorder the start must fail with some message; the wording is left open.
  Pipeline without({}, FastTimings());
  EXPECT_FALSE(without.StartRecording(options, message));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(without.GetStats().recording);
}

TEST(PipelineOverlay, OverlayIsDrawnIntoEveryOutputAndAShortOneClearsIt) {
  auto camera = std::make_shared<CapturingCamera::State>();
  PipelineParts parts;
  parts.camera = std::make_unique<CapturingCamera>(camera);
  Pipeline pipeline(std::move(parts), FastTimings());
  pipeline.UpdateConfig([](PipelineConfig& c) {
    c.width = 64;
    c.height = 64;
  });
  std::string message;
  ASSERT_TRUE(pipeline.StartVirtualCamera(message));

  OverlayBitmap overlay;
  // The bitmap covers columns -50 to 9 and rows 0 to 3 of the output, so clipping at the left edge
  // is tested too.
  overlay.width = 60;  // at x = -50 only its last 10 columns show
  overlay.height = 4;
  overlay.x = -50;
  overlay.rgba.assign(60 * 4 * 4, 0);
  // Bytes 0 and 3 of each RGBA pixel are set, which gives opaque red over the black frame.
  for (size_t i = 0; i < overlay.rgba.size(); i += 4) overlay.rgba[i] = 255, overlay.rgba[i + 3] = 255;
  pipeline.SetOverlay(overlay);

  pipeline.AddSource(1);
  const auto frame = SolidFrame(8, 8, 0, 0, 0);
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 8, 8, 32, 0);
  // Column 5, row 1 lies inside the overlay; column 10 is the first one to its right, and row 5 is
  // below it.
  ASSERT_TRUE(WaitUntil([&] { return ReadPreview(pipeline, 5, 1).r == 255; }));
  EXPECT_EQ(ReadPreview(pipeline, 10, 1).r, 0);
  EXPECT_EQ(ReadPreview(pipeline, 5, 5).r, 0);
  {
    // Publish sends to the camera before it stores the preview, so once the preview shows red the
    // camera already has that frame. The lock is held throughout because `sent` refers into a
    // vector that the worker may grow.
    std::lock_guard guard(camera->lock);
    ASSERT_FALSE(camera->frames.empty());
    const Image& sent = camera->frames.back();
    EXPECT_EQ(sent.Row(1)[5 * 4 + 2], 255);  // red channel of a BGRA pixel
    EXPECT_EQ(sent.Row(1)[10 * 4 + 2], 0);
  }

  // One byte short of the 960 that 60 x 4 pixels need: such a bitmap must remove the overlay
  // already shown, not leave it standing.
  overlay.rgba.resize(60 * 4 * 4 - 1);
  pipeline.SetOverlay(overlay);
  EXPECT_TRUE(WaitUntil([&] { return ReadPreview(pipeline, 5, 1).r == 0; }));  // stall repeats show the change
}

TEST(PipelineSnapshot, SavesTheLastPublishedOutput) {
  Pipeline pipeline({}, FastTimings());
  pipeline.UpdateConfig([](PipelineConfig& c) {
    c.width = 96;
    c.height = 64;
  });
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("omvia-pipeline-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string message;
  // Nothing has been published yet, so the call must fail and leave no file behind.
  EXPECT_FALSE(pipeline.TakeSnapshot((dir / "early.png").string(), message));
  EXPECT_EQ(message, "No frame yet");
  EXPECT_FALSE(std::filesystem::exists(dir / "early.png"));

  pipeline.AddSource(1);
  const auto frame = SolidFrame(8, 8, 1, 2, 3);
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 8, 8, 32, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadPreview(pipeline).present; }));
  EXPECT_TRUE(pipeline.TakeSnapshot((dir / "shot.JPG").string(), message)) << message;
  // FF D8 are the bytes that open a JPEG file, so this checks that the upper-case extension really
  // chose the format.
  std::ifstream jpeg(dir / "shot.JPG", std::ios::binary);
  EXPECT_EQ(jpeg.get(), 0xFF);
  EXPECT_EQ(jpeg.get(), 0xD8);
  // The parent folders do not exist; 0x80070003 is the Windows code for a path that was not found.
  EXPECT_FALSE(pipeline.TakeSnapshot((dir / "no" / "such" / "folder.png").string(), message));
  EXPECT_EQ(message, "SaveImage failed (0x80070003)");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace omvia
