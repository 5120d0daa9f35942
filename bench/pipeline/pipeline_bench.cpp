// Whole-frame cost of the pipeline: one ProcessFrame + PublishFrame at 1080p
// with a colour look, sharpening, vignette, chroma key and an overlay, and the
// running pipeline fed by a synthetic 30 fps source.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "imaging/parallel_for.h"
#include "pipeline/frame_processor.h"
#include "pipeline/pipeline.h"
#include "pipeline/publisher.h"

namespace omvia {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A camera-like picture: gradients with a green band for the chroma key.
Image SyntheticFrame(int32_t w, int32_t h, int seed) {
  Image frame;
  frame.Resize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = frame.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      const bool green = x > w / 3 && x < w / 2;
      row[4 * x + 0] = green ? 40 : static_cast<uint8_t>((x + seed) * 255 / w);
      row[4 * x + 1] = green ? 220 : static_cast<uint8_t>(y * 255 / h);
      row[4 * x + 2] = green ? 30 : static_cast<uint8_t>(((x ^ y) + seed) & 0xFF);
      row[4 * x + 3] = 255;
    }
  }
  return frame;
}

PipelineConfig FullEffects() {
  PipelineConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.adjust.brightness = 0.05f;
  config.adjust.contrast = 0.1f;
  config.adjust.saturation = 0.1f;
  config.adjust.filter = kLookVivid;
  config.sharpness = 0.6f;
  config.vignette = 0.5f;
  config.chroma.enabled = true;
  return config;
}

OverlayBitmap Overlay() {
  OverlayBitmap overlay;
  overlay.width = 480;
  overlay.height = 270;
  overlay.x = 1400;
  overlay.y = 780;
  overlay.opacity = 0.8f;
  overlay.rgba.resize(static_cast<size_t>(overlay.width) * overlay.height * 4);
  for (size_t i = 0; i < overlay.rgba.size(); i += 4) {
    overlay.rgba[i] = 250, overlay.rgba[i + 1] = 250, overlay.rgba[i + 2] = 250;
    overlay.rgba[i + 3] = static_cast<uint8_t>(i / 4 % 256);
  }
  return overlay;
}

// Arg: threads taking part in the row loops (0 = the whole pool).
void BM_ProcessAndPublish1080p(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::unique_ptr<ScopedThreadLimit> limit;
  if (threads > 0) limit = std::make_unique<ScopedThreadLimit>(threads);

  ImageStore images;
  images.SetOverlay(Overlay());
  SegmenterSlot segmenter;
  CameraOutput camera(nullptr);
  RecorderOutput recorder(nullptr);
  Publisher publisher(images, camera, recorder);
  FrameProcessor processor(segmenter, images);
  const PipelineConfig config = FullEffects();
  const Image frame = SyntheticFrame(kWidth, kHeight, 0);
  for (auto _ : state) {
    processor.Process(frame, 0, config, 1);
    publisher.Publish(processor.Output());
    benchmark::DoNotOptimize(processor.Output().data.data());
  }
  state.counters["threads"] = threads > 0 ? threads : ParallelWorkers() + 1;
}
BENCHMARK(BM_ProcessAndPublish1080p)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The running pipeline fed at 30 fps for three seconds; reports the output
// rate and the pipeline's own smoothed per-frame processing time.
void BM_PipelineFedAt30fps(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const std::vector<Image> frames{SyntheticFrame(width, height, 0), SyntheticFrame(width, height, 40)};
  for (auto _ : state) {
    Pipeline pipeline;
    pipeline.UpdateConfig([&](PipelineConfig& c) {
      c = FullEffects();
      c.width = width;
      c.height = height;
    });
    pipeline.SetOverlay(Overlay());
    pipeline.SetPreviewMaxSide(960);
    std::atomic<int> published{0};
    pipeline.SetFrameAvailableCallback([&] { published.fetch_add(1); });
    pipeline.AddSource(1);

    const auto period = std::chrono::nanoseconds(1'000'000'000 / 30);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 90; ++i) {
      std::this_thread::sleep_until(start + i * period);
      const Image& f = frames[i % 2];
      Pipeline::FrameSink(&pipeline, 1, f.data.data(), f.width, f.height, static_cast<int32_t>(f.Stride()), 0);
    }
    std::this_thread::sleep_until(start + 90 * period);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const StatsSnapshot stats = pipeline.GetStats();
    state.counters["outFps"] = published.load() / seconds;
    state.counters["statsOutFps"] = stats.outFps;
    state.counters["inFps"] = stats.inFps;
    state.counters["processMs"] = stats.processMs;
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_PipelineFedAt30fps)
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace omvia

BENCHMARK_MAIN();
