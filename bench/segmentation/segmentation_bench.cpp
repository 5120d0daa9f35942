// Per-frame cost of segmentation (sampling, inference, mask) for both selfie
// models, our XNNPACK segmenter against OpenCV DNN on the same ONNX file and
// the same frame, with 1 and 2 threads. The "vs_opencv" counter of each
// XNNPACK row is OpenCV's time divided by ours, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>

#include "segmentation/segment_steps.h"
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

// Seconds per frame of OpenCV, per (model, threads), for the ratio counters.
std::map<std::pair<int, int>, double>& OpenCvSeconds() {
  static std::map<std::pair<int, int>, double> seconds;
  return seconds;
}

void BM_OpenCvDnn(benchmark::State& state) {
  const int model = int(state.range(0)), threads = int(state.range(1));
  const ModelInfo& info = kModels[model];
  cv::setNumThreads(threads);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(ModelPath(model));
  std::vector<float> rgb(size_t(info.width) * info.height * 3);
  const int dims[4] = {1, 3, info.height, info.width};
  cv::Mat blob(4, dims, CV_32F);
  MaskSmoother smoother;
  Gray mask;
  auto once = [&] {
    SampleFrameRgb(Frame(), info.width, info.height, rgb.data());
    const size_t area = size_t(info.width) * info.height;
    float* planes = blob.ptr<float>();
    for (size_t k = 0; k < area; ++k)
      for (size_t c = 0; c < 3; ++c) planes[c * area + k] = rgb[k * 3 + c];
    net.setInput(blob);
    cv::Mat out = net.forward();
    smoother.Apply(out.ptr<float>(), info.width, info.height, mask);
  };
  once();  // first run allocates
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) once();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  OpenCvSeconds()[{model, threads}] = seconds / double(state.iterations());
}

void BM_XnnSegmenter(benchmark::State& state) {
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
  Gray mask;
  segmenter->Run(Frame(), mask);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(segmenter->Run(Frame(), mask));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto it = OpenCvSeconds().find({model, threads});
  if (it != OpenCvSeconds().end()) state.counters["vs_opencv"] = it->second / (seconds / double(state.iterations()));
}

void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"model", "threads"})->Unit(benchmark::kMillisecond)->MinTime(1.0);
  for (int model : {0, 1})
    for (int threads : {1, 2}) b->Args({model, threads});
}

// OpenCV first, so each XNNPACK row can report its ratio.
BENCHMARK(BM_OpenCvDnn)->Apply(Arguments);
BENCHMARK(BM_XnnSegmenter)->Apply(Arguments);

}  // namespace
}  // namespace omvia

BENCHMARK_MAIN();
