// Per-frame cost of segmentation (sampling, inference, mask) for both selfie
// models (0: 256x256, 1: landscape 256x144), our XNNPACK segmenter against
// OpenCV DNN on the same ONNX file and the same 1280x720 frame, with 1, 2 and
// 4 threads. "vs_opencv" is OpenCV's median time divided by ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <opencv2/core.hpp>
#include <random>
#include <string>

#include "opencv_segmenter.h"
#include "segmentation/xnn_segmenter.h"

namespace omvia {
namespace {

struct ModelInfo {
  const char* file;
  int width, height;
};
const ModelInfo kModels[] = {{"selfie_segmentation.onnx", 256, 256}, {"selfie_segmentation_landscape.onnx", 256, 144}};

std::string ModelPath(int model) { return std::string(OMVIA_BENCH_MODELS "/") + kModels[model].file; }

// A 1280x720 camera-like frame: smooth gradients with noise.
const Image& Frame() {
  static const Image frame = [] {
    Image f;
    f.Resize(1280, 720);
    std::mt19937 rng(7);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        uint8_t* p = f.Row(y) + x * 4;
        p[0] = uint8_t((x / 5 + rng() % 16) & 255);
        p[1] = uint8_t((y / 3 + rng() % 16) & 255);
        p[2] = uint8_t(((x + y) / 8 + rng() % 16) & 255);
        p[3] = 255;
      }
    return f;
  }();
  return frame;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Each iteration runs our segmenter and then OpenCV on the same frame, so the
// two see the same machine load; the reported time is ours, the counters give
// both medians and their ratio.
void BM_SideBySide(benchmark::State& state) {
  const int model = int(state.range(0)), threads = int(state.range(1));
  std::string message;
  auto segmenter = XnnSegmenter::Load(ModelPath(model), threads, message);
  if (!segmenter) {
    state.SkipWithError(message.c_str());
    return;
  }
  if (segmenter->Threads() != threads) {
    state.SkipWithError("fewer cores available than threads asked for");
    return;
  }
  cv::setNumThreads(threads);
  OpenCvSegmenter reference(ModelPath(model), kModels[model].width, kModels[model].height);
  Gray ours, theirs;
  segmenter->Run(Frame(), ours);  // first runs allocate
  reference.Run(Frame(), theirs);
  std::vector<double> xnn, opencv;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(segmenter->Run(Frame(), ours));
    const auto t1 = Clock::now();
    reference.Run(Frame(), theirs);
    const auto t2 = Clock::now();
    xnn.push_back(std::chrono::duration<double>(t1 - t0).count());
    opencv.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(xnn.back());
  }
  const double ourMedian = Median(xnn), theirMedian = Median(opencv);
  state.counters["xnn_median_ms"] = ourMedian * 1e3;
  state.counters["opencv_median_ms"] = theirMedian * 1e3;
  state.counters["vs_opencv"] = theirMedian / ourMedian;
}

BENCHMARK(BM_SideBySide)
    ->ArgNames({"model", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace omvia

BENCHMARK_MAIN();
