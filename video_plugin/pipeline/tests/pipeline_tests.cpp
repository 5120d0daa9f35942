// The pipeline fed through its frame-sink callback on real threads: sources,
// the active id, the worker's stall repeat and placeholder, preview, stats.
#include <gtest/gtest.h>

#include <thread>

#include "pipeline/pipeline.h"
#include "pipeline_test_support.h"

namespace omvia {
namespace {

using testing::CapturingCamera;
using testing::FastTimings;
using testing::PublishCounter;
using testing::ReadPreview;
using testing::SolidFrame;
using testing::WaitUntil;

// Changes only the output size through UpdateConfig, so settings made by other UpdateConfig calls
// stay as they are.
void SmallOutput(Pipeline& pipeline, int32_t w = 96, int32_t h = 64) {
  pipeline.UpdateConfig([&](PipelineConfig& c) {
    c.width = w;
    c.height = h;
  });
}

// Calls the sink the way a frame source would, on the test's own thread, with the pipeline as the
// context pointer. A stride of 0 stands for tightly packed rows of w * 4 bytes, so a frame 30
// pixels wide gets 120.
void Deliver(Pipeline& pipeline, int64_t id, const std::vector<uint8_t>& frame, int32_t w, int32_t h,
             int32_t stride = 0, int32_t rotation = 0) {
  Pipeline::FrameSink(&pipeline, id, frame.data(), w, h, stride ? stride : w * 4, rotation);
}

// Compares the pixel at ReadPreview's default position and requires full opacity. It is false
// while there is no preview, so it can serve directly as a WaitUntil condition.
bool PreviewIs(Pipeline& pipeline, uint8_t r, uint8_t g, uint8_t b) {
  const auto p = ReadPreview(pipeline);
  return p.present && p.r == r && p.g == g && p.b == b && p.a == 255;
}

TEST(PipelineSources, FirstAddedBecomesActiveAndRemovalPicksSmallestRemaining) {
  Pipeline pipeline({}, FastTimings());
  EXPECT_EQ(pipeline.ActiveSource(), -1);
  pipeline.AddSource(9);
  pipeline.AddSource(3);
  // Adding 9 again must not disturb the active id, which stays with the first source added.
  pipeline.AddSource(9);
  EXPECT_EQ(pipeline.ActiveSource(), 9);
  pipeline.AddSource(5);
  pipeline.RemoveSource(9);
  // With 9 gone, 3 and 5 remain. The smaller id wins, not the one added last.
  EXPECT_EQ(pipeline.ActiveSource(), 3);
  pipeline.RemoveSource(4);  // not attached: nothing changes
  EXPECT_EQ(pipeline.ActiveSource(), 3);
  pipeline.SetActiveSource(42);  // any id is accepted
  EXPECT_EQ(pipeline.ActiveSource(), 42);
  // 42 was set by hand and never attached, so removing the last real sources must leave that
  // choice alone.
  pipeline.RemoveSource(3);
  pipeline.RemoveSource(5);
  EXPECT_EQ(pipeline.ActiveSource(), 42);
}

TEST(PipelineFrames, StridedFrameIsCopiedWithoutPaddingAndPublishedAtOutputSize) {
  Pipeline pipeline({}, FastTimings());
  SmallOutput(pipeline, 98, 64);  // 98 is rounded down to 96
  pipeline.AddSource(1);
  // Each row takes 30 * 4 + 12 = 132 bytes, the last 12 of them padding that must not end up in
  // the picture.
  const auto frame = SolidFrame(30, 20, /*b*/ 10, /*g*/ 120, /*r*/ 230, /*stride*/ 30 * 4 + 12);
  Deliver(pipeline, 1, frame, 30, 20, 30 * 4 + 12);
  ASSERT_TRUE(WaitUntil([&] { return ReadPreview(pipeline).present; }));
  // (95, 63) is the last pixel of a 96x64 picture, so reading it checks the rounded size as well
  // as the far corner of the copy.
  const auto corner = ReadPreview(pipeline, 95, 63);
  EXPECT_EQ(corner.width, 96);
  EXPECT_EQ(corner.height, 64);
  EXPECT_EQ(corner.r, 230);
  EXPECT_EQ(corner.g, 120);
  EXPECT_EQ(corner.b, 10);
  const StatsSnapshot stats = pipeline.GetStats();
  EXPECT_EQ(stats.sourceWidth, 30);
  EXPECT_EQ(stats.sourceHeight, 20);
  EXPECT_EQ(stats.activeSource, 1);
  EXPECT_GT(stats.processMs, 0);
}

// Each case adds the frame's own rotation to the configured one and finds the red half by sampling
// near the edges. 90 and -270 are the same turn and bring the left half to the top, while 90 + 270
// = 360 leaves the picture upright. 45 is no quarter turn and is expected to change nothing.
// 2147483600 with 40 checks angles close to the 32-bit limit, which are also expected to leave red
// on the left.
TEST(PipelineFrames, FrameRotationAndConfiguredRotationAddUp) {
  // Left half red, right half blue; stretched so only orientation matters.
  std::vector<uint8_t> frame = SolidFrame(8, 4, 0, 0, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) {
      // Pixels are stored blue, green, red, alpha, so setting byte 0 and clearing byte 2 turns red
      // into blue. Pixel (4, 1) is number 1 * 8 + 4 = 12 and starts at byte 48.
      uint8_t* p = frame.data() + (y * 8 + x) * 4;
      p[0] = 255;
      p[2] = 0;
    }
  struct Case {
    int32_t frameRotation, configRotation;
    bool mirror;
    bool topIsRed;  // else the left is red (right when mirrored)
  } cases[] = {{90, 0, false, true},  {-270, 0, false, true}, {90, 270, false, false}, {45, 0, false, false},
               {2147483600, 40, false, false}, {0, 0, true, false}, {360, 0, true, false}};
  for (const Case& c : cases) {
    // A new pipeline for each case keeps the previous case's preview from satisfying the wait
    // below.
    Pipeline pipeline({}, FastTimings());
    pipeline.UpdateConfig([&](PipelineConfig& config) {
      config.width = 64;
      config.height = 64;
      config.fit = kFitStretch;
      config.rotation = c.configRotation;
      config.mirror = c.mirror;
    });
    pipeline.AddSource(1);
    Deliver(pipeline, 1, frame, 8, 4, 0, c.frameRotation);
    ASSERT_TRUE(WaitUntil([&] { return ReadPreview(pipeline).present; }));
    // The output is 64 wide, so 2 and 61 lie equally far from opposite edges. Mirroring moves the
    // red half to the right, and its sample moves to x = 61.
    const auto red = c.mirror ? ReadPreview(pipeline, 61, 2) : ReadPreview(pipeline, 2, 2);
    // Blue is expected opposite red: at the bottom when red is on top, otherwise on the other
    // side, which is x = 2 when mirrored.
    const auto blue = c.topIsRed ? ReadPreview(pipeline, 2, 61) : ReadPreview(pipeline, c.mirror ? 2 : 61, 2);
    EXPECT_EQ(red.r, 255) << c.frameRotation << "+" << c.configRotation << (c.mirror ? " mirrored" : "");
    EXPECT_EQ(blue.b, 255) << c.frameRotation << "+" << c.configRotation << (c.mirror ? " mirrored" : "");
  }
}

// Each call breaks one precondition of the sink: pixels, width, height, stride, a known source or
// the context pointer. None may crash, publish a picture or leave a source size behind.
TEST(PipelineFrames, BadFramesAreDroppedSilently) {
  Pipeline pipeline({}, FastTimings());
  SmallOutput(pipeline);
  pipeline.AddSource(1);
  const auto frame = SolidFrame(4, 4, 1, 2, 3);
  Pipeline::FrameSink(&pipeline, 1, nullptr, 4, 4, 16, 0);
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 0, 4, 16, 0);
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 4, -1, 16, 0);
  Pipeline::FrameSink(&pipeline, 1, frame.data(), 4, 4, 15, 0);  // stride shorter than a row
  Pipeline::FrameSink(&pipeline, 2, frame.data(), 4, 4, 16, 0);  // not attached
  Pipeline::FrameSink(nullptr, 1, frame.data(), 4, 4, 16, 0);
  // The worker runs on its own thread, so the absence of a picture means something only after it
  // has had time to produce one.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(ReadPreview(pipeline).present);
  // The size is checked as well as the preview, because it would show a frame that had been
  // accepted but not yet rendered.
  EXPECT_EQ(pipeline.GetStats().sourceWidth, 0);
}

TEST(PipelineFrames, InactiveSourceUpdatesItselfWithoutWakingTheWorkerUntilSwitchedTo) {
  Pipeline pipeline({}, FastTimings());
  SmallOutput(pipeline);
  PublishCounter published;
  published.Attach(pipeline);
  pipeline.AddSource(1);
  pipeline.AddSource(2);
  const auto green = SolidFrame(16, 16, 0, 200, 0);
  // Source 1 was added first and is active, so these frames belong to a source whose picture
  // nobody has asked for yet.
  for (int i = 0; i < 5; ++i) {
    Deliver(pipeline, 2, green, 16, 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Leaves time for a wrongly woken worker to publish before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(published.count.load(), 0);
  EXPECT_EQ(pipeline.GetStats().sourceWidth, 0);  // source 1 is active and has no frame

  pipeline.SetActiveSource(2);  // no new frame arrives: the kept one is published
  ASSERT_TRUE(WaitUntil([&] { return PreviewIs(pipeline, 0, 200, 0); }));
  const StatsSnapshot stats = pipeline.GetStats();
  EXPECT_EQ(stats.sourceWidth, 16);
  // Nothing was delivered after the switch, so this rate can only come from frames counted while
  // source 2 was inactive.
  EXPECT_GT(stats.inFps, 0);
}

// The worker sleeps until woken (no timed wake-ups here) and re-renders the
// last frame on any wake after 1 ms of silence, so every wake caused by
// another phone's frame would show as an extra publish.
TEST(PipelineWorker, FramesOfAnotherPhoneNeverWakeTheWorker) {
  struct Case {
    const char* name;
    int64_t pipSource;
  };
  // The second case gives the worker a second source to care about. Source 2 is neither the active
  // one nor the inset in either case, so its frames must stay without effect in both.
  for (const Case c : {Case{"no picture-in-picture", -1}, Case{"picture-in-picture of a third phone", 3}}) {
    PipelineTimings timings = FastTimings();
    timings.wakeMs = 60'000;
    timings.stallRepeatMs = 1;
    Pipeline pipeline({}, timings);
    SmallOutput(pipeline);
    pipeline.UpdateConfig([&](PipelineConfig& config) { config.pipSource = c.pipSource; });
    PublishCounter published;
    published.Attach(pipeline);
    // Source 1 goes first because the first source added becomes the active one.
    for (int64_t id : {1, 2, 3}) pipeline.AddSource(id);
    const auto red = SolidFrame(16, 16, 0, 0, 200), green = SolidFrame(16, 16, 0, 200, 0);
    // Source 3 gets its frame while the active source still has none, so the picture-in-picture is
    // ready beforehand and the count starts with the single publish for source 1.
    Deliver(pipeline, 3, red, 16, 16);
    Deliver(pipeline, 1, red, 16, 16);
    ASSERT_TRUE(WaitUntil([&] { return published.count.load() == 1; })) << c.name;
    for (int i = 0; i < 20; ++i) {
      Deliver(pipeline, 2, green, 16, 16);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));  // past the 1 ms stall each time
    }
    // This frame shows that the worker still reacts to the active source, which rules out a count
    // that stayed low because the worker had stopped.
    Deliver(pipeline, 1, red, 16, 16);
    ASSERT_TRUE(WaitUntil([&] { return published.count.load() >= 2; })) << c.name;
    // Two publishes for two frames of source 1 and none for the 20 of source 2. The wait above
    // accepts more than two, so a surplus fails here.
    EXPECT_EQ(published.count.load(), 2) << c.name;
  }
}

// Repeats are rendered again from the kept frame instead of resending a finished picture, which is
// why a changed setting can show without new input.
TEST(PipelineWorker, StalledSourceKeepsPublishingItsLastFrameWithCurrentSettings) {
  Pipeline pipeline({}, FastTimings());
  SmallOutput(pipeline);
  PublishCounter published;
  published.Attach(pipeline);
  pipeline.AddSource(1);
  // SolidFrame takes blue, green, red, so this is red 255, green 128, blue 0.
  Deliver(pipeline, 1, SolidFrame(16, 16, 0, 128, 255), 16, 16);
  ASSERT_TRUE(WaitUntil([&] { return published.count.load() >= 1; }));
  // No new frames: repeats keep coming.
  ASSERT_TRUE(WaitUntil([&] { return published.count.load() >= 4; }));
  // A setting changed during the stall shows on the still picture.
  pipeline.UpdateConfig([](PipelineConfig& c) { c.adjust.filter = kLookInvert; });
  // Inverting gives 255 - 255 = 0, 255 - 128 = 127 and 255 - 0 = 255.
  EXPECT_TRUE(WaitUntil([&] { return PreviewIs(pipeline, 0, 127, 255); }));
}

TEST(PipelineWorker, PlaceholderOnlyWithACameraInstance) {
  // The pipeline takes ownership of the camera, so the test keeps the shared state to look at the
  // captured frames.
  auto camera = std::make_shared<CapturingCamera::State>();
  PipelineParts parts;
  parts.camera = std::make_unique<CapturingCamera>(camera);
  Pipeline pipeline(std::move(parts), FastTimings());
  SmallOutput(pipeline, 64, 64);
  PublishCounter published;
  published.Attach(pipeline);

  // No camera: nothing is published however long there is no video.
  std::this_thread::sleep_for(std::chrono::milliseconds(FastTimings().placeholderDelayMs * 2));
  EXPECT_EQ(published.count.load(), 0);
  std::string message;
  // No picture has been produced at this point, so the snapshot must fail with a message before
  // there is anything to write.
  EXPECT_FALSE(pipeline.TakeSnapshot("unused.png", message));
  EXPECT_EQ(message, "No frame yet");

  ASSERT_TRUE(pipeline.StartVirtualCamera(message)) << message;
  ASSERT_TRUE(WaitUntil([&] {
    // The camera may be adding frames on another thread, so the list is read only under its lock,
    // here and below.
    std::lock_guard guard(camera->lock);
    return camera->frames.size() >= 3;  // the first, then repeats
  }));
  {
    std::lock_guard guard(camera->lock);
    const Image& black = camera->frames.front();
    EXPECT_EQ(black.width, 64);
    EXPECT_EQ((std::vector<uint8_t>{black.data[0], black.data[1], black.data[2], black.data[3]}),
              (std::vector<uint8_t>{0, 0, 0, 255}));
  }

  // A tall placeholder is fitted with black bars at the sides.
  std::vector<uint8_t> rgba(8 * 16 * 4);
  // Placeholder pixels are red, green, blue, alpha, unlike the frames above, so this fills the
  // picture with opaque red.
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 255, rgba[i + 1] = 0, rgba[i + 2] = 0, rgba[i + 3] = 255;
  pipeline.SetPlaceholder(rgba, 8, 16);
  // 8x16 fits into 64x64 at a scale of 4, giving 32x64 with bars 16 pixels wide on both sides. The
  // default sample falls into a bar and (32, 32) into the red picture.
  EXPECT_TRUE(WaitUntil([&] { return PreviewIs(pipeline, 0, 0, 0) && ReadPreview(pipeline, 32, 32).r == 255; }));

  pipeline.StopVirtualCamera();
  // A publish already under way may still finish after the stop, so the count is taken only once
  // that has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(FastTimings().placeholderRepeatMs * 2));
  const int afterStop = published.count.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(FastTimings().placeholderDelayMs * 2));
  EXPECT_EQ(published.count.load(), afterStop);
  EXPECT_EQ(ReadPreview(pipeline, 32, 32).r, 255);  // the preview keeps its last picture
}

// The longer side is limited to maxSide, the other follows in proportion, and both are rounded
// down to even numbers of at least 2. For 1280x720 with 1279, the height 719.4 becomes 718 and the
// width 1278. With 3, the height 1.7 would round to 0 and is raised to 2. A limit of 0, or one
// that would not shrink the picture, answers 0x0.
TEST(PipelinePreview, PreviewSizeTable) {
  struct Case {
    int32_t w, h, maxSide, pw, ph;
  } cases[] = {
      {1920, 1080, 640, 640, 360}, {1920, 1080, 3, 2, 2},     {1920, 1080, 0, 0, 0},
      {1920, 1080, 1920, 0, 0},    {1920, 1080, 4000, 0, 0},  {1080, 1920, 641, 360, 640},
      {1280, 720, 1279, 1278, 718}, {64, 64, 5, 4, 4},
  };
  for (const Case& c : cases) {
    // Starts from values no case expects, so an output that is never written shows as a failure.
    int32_t pw = -1, ph = -1;
    PreviewSize(c.w, c.h, c.maxSide, pw, ph);
    EXPECT_EQ(pw, c.pw) << c.w << "x" << c.h << " max " << c.maxSide;
    EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h << " max " << c.maxSide;
  }
}

TEST(PipelinePreview, MaxSideScalesThePreviewAndDisabledPreviewStopsUpdates) {
  Pipeline pipeline({}, FastTimings());
  SmallOutput(pipeline, 1920, 1080);
  pipeline.SetPreviewMaxSide(640);
  pipeline.AddSource(1);
  // 32x18 has the same 16:9 shape as the output, so the picture fills it without bars at the
  // sampled pixel.
  Deliver(pipeline, 1, SolidFrame(32, 18, 50, 60, 70), 32, 18);
  ASSERT_TRUE(WaitUntil([&] { return ReadPreview(pipeline).present; }));
  auto p = ReadPreview(pipeline);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 360);
  EXPECT_EQ(p.r, 70);

  pipeline.SetPreviewEnabled(false);
  // Lets a render that began with the preview still enabled finish, so that it cannot pick up the
  // next frame's colour.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Deliver(pipeline, 1, SolidFrame(32, 18, 1, 2, 3), 32, 18);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(ReadPreview(pipeline).r, 70);
  pipeline.SetPreviewMaxSide(-5);  // stored as "no limit"
  pipeline.SetPreviewEnabled(true);
  // No frame is delivered after the preview is enabled again, so the full-size picture has to come
  // from a repeat of the last one.
  EXPECT_TRUE(WaitUntil([&] { return ReadPreview(pipeline).width == 1920; }));
}

TEST(PipelineStats, InFpsDropsToZeroAfterTheSourceFallsSilentAndOutFpsIsCounted) {
  Pipeline pipeline({}, FastTimings());
  SmallOutput(pipeline);
  pipeline.AddSource(1);
  const auto frame = SolidFrame(8, 8, 9, 9, 9);
  const auto start = std::chrono::steady_clock::now();
  // Delivers for a little over a second. The 10 ms sleep caps the rate at about 100 frames a
  // second, and the bounds of 10 and 200 below leave room for slow or uneven scheduling.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) {
    Deliver(pipeline, 1, frame, 8, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StatsSnapshot stats = pipeline.GetStats();
  EXPECT_GT(stats.inFps, 10);
  EXPECT_LT(stats.inFps, 200);
  EXPECT_GT(stats.outFps, 0);
  // Nothing arrives any more, so the rate has to fall because time passes, not because a new frame
  // triggers a recount.
  EXPECT_TRUE(WaitUntil([&] { return pipeline.GetStats().inFps == 0; }));
  stats = pipeline.GetStats();
  EXPECT_EQ(stats.sourceWidth, 8);  // the size stays known
}

// Sleeps inside every run so the test can act while the worker is processing.
class SlowSegmenter final : public Segmenter {
 public:
  explicit SlowSegmenter(std::atomic<int>& runs) : runs_(runs) {}
  bool Run(const Image& frame, Gray& mask) override {
    // Counted before the sleep, so a higher count tells the test that the worker has just entered
    // Run and will stay there for about 40 ms.
    runs_.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The mask has a fixed size unrelated to the frame's, so whoever uses it has to cope with
    // differing dimensions.
    mask.Resize(8, 8);
    std::fill(mask.data.begin(), mask.data.end(), 255);
    return !frame.Empty();
  }
  std::string Name() const override { return "slow"; }

 private:
  // Belongs to the test and must outlive the segmenter. The test declares its counter before the
  // pipeline, so it is destroyed after it.
  std::atomic<int>& runs_;
};

TEST(PipelineSegmenter, LoadReplacesOnlyOnSuccessAndDetachDuringProcessingIsSafe) {
  std::atomic<int> runs{0};
  PipelineParts parts;
  // Accepts a single path and otherwise returns null with a message, which lets the test tell a
  // successful load from a failed one without a model file.
  parts.loadSegmenter = [&runs](const std::string& path, std::string& message) -> std::unique_ptr<Segmenter> {
    if (path != "good.onnx") {
      message = "cannot open " + path;
      return nullptr;
    }
    return std::make_unique<SlowSegmenter>(runs);
  };
  Pipeline pipeline(std::move(parts), FastTimings());
  SmallOutput(pipeline);
  std::string message;
  EXPECT_FALSE(pipeline.LoadSegmenter("missing.onnx", message));
  EXPECT_EQ(message, "cannot open missing.onnx");
  EXPECT_FALSE(pipeline.GetStats().segmenter);
  ASSERT_TRUE(pipeline.LoadSegmenter("good.onnx", message));
  EXPECT_FALSE(pipeline.LoadSegmenter("other.onnx", message));
  EXPECT_TRUE(pipeline.GetStats().segmenter);  // a failed load keeps the installed one

  // Background blur gives the worker a reason to run the segmenter; the loop below depends on
  // those runs.
  pipeline.UpdateConfig([](PipelineConfig& c) { c.background.mode = kBackgroundBlur; });
  pipeline.AddSource(1);
  const auto frame = SolidFrame(16, 16, 1, 2, 3);
  for (int i = 0; i < 3; ++i) {
    // The count is taken before the delivery, so the wait ends on a run that started afterwards
    // and not on one from an earlier round.
    const int before = runs.load();
    Deliver(pipeline, 1, frame, 16, 16);
    ASSERT_TRUE(WaitUntil([&] { return runs.load() > before; }));
    pipeline.RemoveSource(1);  // while the worker is inside the segmenter
    EXPECT_EQ(pipeline.ActiveSource(), -1);
    // Attached again so that the next round's frame is accepted and not dropped as coming from an
    // unknown source.
    pipeline.AddSource(1);
  }
}

// Empty parts carry no loader, which is also what a build without the segmentation library passes
// in.
TEST(PipelineSegmenter, NoLoaderAnswersWithAMessage) {
  Pipeline pipeline({}, FastTimings());
  std::string message;
  EXPECT_FALSE(pipeline.LoadSegmenter("model.onnx", message));
  EXPECT_FALSE(message.empty());
}

// A sender thread keeps delivering while the pipeline is destroyed, several times over because the
// timing differs from run to run.
TEST(PipelineLifecycle, DestructionWhileFramesArriveFromAnotherThread) {
  for (int round = 0; round < 5; ++round) {
    auto pipeline = std::make_unique<Pipeline>(PipelineParts{}, FastTimings());
    SmallOutput(*pipeline);
    pipeline->AddSource(1);
    std::atomic<bool> stop{false};
    std::mutex sinkLock;  // what the WebRTC module does: removal waits for a delivery
    Pipeline* target = pipeline.get();
    std::thread sender([&] {
      const auto frame = SolidFrame(32, 32, 5, 5, 5);
      // The upper bound ends the thread even if stop were never set.
      for (int i = 0; i < 10000 && !stop.load(); ++i) {
        std::lock_guard guard(sinkLock);
        if (target) Deliver(*target, 1, frame, 32, 32);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    {
      // Taking the lock waits for a delivery in progress. Once target is null the sender no longer
      // touches the pipeline, so it can be destroyed.
      std::lock_guard guard(sinkLock);
      target = nullptr;
    }
    // Destroyed before stop is set, so the sender is still looping and the worker may still be
    // busy with a frame.
    pipeline.reset();
    stop.store(true);
    // The thread uses this round's locals by reference and has to end before they go out of scope;
    // destroying a joinable std::thread would also terminate the process.
    sender.join();
  }
}

}  // namespace
}  // namespace omvia
