// Per-frame cost of segmentation for both selfie models (0: 256x256,
// 1: landscape 256x144) with 1, 2 and 4 threads: our XNNPACK segmenter
// (sampling, inference, mask) against OpenCV DNN (the same steps) on the same
// ONNX file and the same 1280x720 frame, and against ONNX Runtime's inference
// alone as a yardstick (onnxruntime-node, installed under the build folder on
// the first run; left out with a message when npm cannot provide it). Every
// iteration runs the three one after another, starting with a different one
// each time, so they see the same machine load; each leaves the cores idle
// when its run returns (ONNX Runtime's threads are told to stop spinning then,
// as XNNPACK's last layer lets ours sleep). "vs_opencv" and "vs_ort" are the
// other's median time divided by ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <random>
#include <string>

#include "onnxruntime_yardstick.h"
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

bool onnxRuntimeInstalled = false;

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
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double Milliseconds(const std::function<void()>& body) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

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
  OnnxRuntimeYardstick yardstick;
  bool withOrt = onnxRuntimeInstalled;
  if (withOrt) {
    const std::string h = std::to_string(segmenter->InputHeight()), w = std::to_string(segmenter->InputWidth());
    const std::string shape = segmenter->ChannelsFirst() ? "1,3," + h + "," + w : "1," + h + "," + w + ",3";
    if (!yardstick.Start(ModelPath(model), threads, shape, message)) {
      std::fprintf(stderr, "ONNX Runtime left out: %s\n", message.c_str());
      withOrt = false;
    }
  }
  Gray ours, theirs;
  segmenter->Run(Frame(), ours);  // first runs allocate
  reference.Run(Frame(), theirs);
  std::vector<double> xnn, opencv, ort;
  const std::function<void()> sides[] = {
      [&] { xnn.push_back(Milliseconds([&] { benchmark::DoNotOptimize(segmenter->Run(Frame(), ours)); })); },
      [&] { opencv.push_back(Milliseconds([&] { reference.Run(Frame(), theirs); })); },
      [&] {
        if (!withOrt) return;
        const double ms = yardstick.Run();
        if (ms >= 0) ort.push_back(ms);
      }};
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) sides[(first + k) % 3]();
    first = (first + 1) % 3;
    state.SetIterationTime(xnn.back() / 1e3);
  }
  const double ourMedian = Median(xnn), opencvMedian = Median(opencv);
  state.counters["xnn_median_ms"] = ourMedian;
  state.counters["opencv_median_ms"] = opencvMedian;
  state.counters["vs_opencv"] = opencvMedian / ourMedian;
  if (!ort.empty()) {
    state.counters["ort_median_ms"] = Median(ort);
    state.counters["vs_ort"] = Median(ort) / ourMedian;
  }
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

int main(int argc, char** argv) {
  std::string message;
  omvia::onnxRuntimeInstalled = omvia::OnnxRuntimeYardstick::Install(message);
  if (!omvia::onnxRuntimeInstalled) std::fprintf(stderr, "ONNX Runtime yardstick skipped: %s\n", message.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
