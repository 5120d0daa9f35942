// Whole-frame cost of the pipeline: one ProcessFrame + PublishFrame at 1080p
// with a colour look, sharpening, vignette, chroma key and an overlay; the
// worst case (segmentation, blurred background, colour look, sharpening and
// auto-framing) at 720p, 1080p and 4K on 1, 2 and 4 threads next to a
// single-thread 1080p memcpy timed in the same iterations; and the running
// pipeline fed by a synthetic 30 fps source.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/parallel_for.h"
#include "pipeline/frame_processor.h"
#include "pipeline/pipeline.h"
#include "pipeline/publisher.h"
#include "segmentation/xnn_segmenter.h"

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

PipelineConfig WorstCase(int32_t width, int32_t height) {
  PipelineConfig config;
  config.width = width;
  config.height = height;
  config.adjust.brightness = 0.05f;
  config.adjust.contrast = 0.1f;
  config.adjust.saturation = 0.1f;
  config.adjust.filter = kLookVivid;
  config.sharpness = 0.6f;
  config.background.mode = kBackgroundBlur;
  config.autoFrame = true;
  return config;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Args: output width, height, threads (row loops and inference alike). Each
// iteration processes and publishes one frame through the real frame processor
// and then copies a 1080p frame with one memcpy; "vs_memcpy_1080p" is the
// ratio of the medians.
void BM_WorstCase(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  ScopedThreadLimit limit(threads);
  std::string message;
  auto model = XnnSegmenter::Load(OMVIA_BENCH_MODELS "/selfie_segmentation.onnx", threads, message);
  if (!model) {
    state.SkipWithError(message.c_str());
    return;
  }
  if (model->Threads() != threads || ParallelWorkers() + 1 < threads) {
    state.SkipWithError("fewer cores available than threads asked for");
    return;
  }
  ImageStore images;
  SegmenterSlot segmenter;
  segmenter.Replace(std::move(model));
  CameraOutput camera(nullptr);
  RecorderOutput recorder(nullptr);
  Publisher publisher(images, camera, recorder);
  FrameProcessor processor(segmenter, images);
  const PipelineConfig config = WorstCase(width, height);
  const Image frame = SyntheticFrame(width, height, 0);
  const size_t copyBytes = size_t{1920} * 1080 * 4;
  std::vector<uint8_t> from(copyBytes, 1), to(copyBytes);
  processor.Process(frame, 0, config, 1);  // first runs allocate
  using Clock = std::chrono::steady_clock;
  std::vector<double> frameTimes, copyTimes;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    processor.Process(frame, 0, config, 1);
    publisher.Publish(processor.Output());
    benchmark::DoNotOptimize(processor.Output().data.data());
    const auto t1 = Clock::now();
    std::memcpy(to.data(), from.data(), copyBytes);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    frameTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
    copyTimes.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(frameTimes.back());
  }
  const double frameMedian = Median(frameTimes), copyMedian = Median(copyTimes);
  state.counters["frame_ms"] = frameMedian * 1e3;
  state.counters["memcpy_1080p_ms"] = copyMedian * 1e3;
  state.counters["vs_memcpy_1080p"] = frameMedian / copyMedian;
}
BENCHMARK(BM_WorstCase)
    ->ArgNames({"w", "h", "threads"})
    ->ArgsProduct({{1280}, {720}, {1, 2, 4}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 4}})
    ->ArgsProduct({{3840}, {2160}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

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
