// Measured run, side by side in one process:
//  1. the frame pipeline alone, fed 1080p at 30 fps: cores used;
//  2. the same with a recording running: cores used, and the recording's
//     share as a fraction of a core and as a ratio to the pipeline alone;
//  3. the recorder alone with the encoder on 2 threads, offered 1080p at
//     30 fps and at 60 fps: how many frames it keeps (1.0 = real time), and
//     how long the stop takes to finish the file.
// Sound is off: the figures are the picture's cost.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/clock.h"
#include "pipeline/pipeline.h"
#include "recorder/create_recorder.h"
#include "recorder/mp4_recorder.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Camera-like frames: a drifting gradient, a moving bright square and some
// grain, so the encoder has real work (a still picture costs it nothing).
std::vector<omvia::Image> MovingFrames(int count) {
  std::vector<omvia::Image> frames(count);
  uint32_t seed = 1;
  for (int n = 0; n < count; ++n) {
    omvia::Image& frame = frames[n];
    frame.Resize(kWidth, kHeight);
    const int boxX = 100 + n * 40, boxY = 200 + n * 10;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = frame.Row(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = static_cast<int>(seed >> 28) - 8;
        const bool box = x >= boxX && x < boxX + 300 && y >= boxY && y < boxY + 300;
        const int base = box ? 230 : (x + n * 8) * 200 / kWidth + y * 40 / kHeight;
        row[4 * x + 0] = static_cast<uint8_t>(std::clamp(base + grain, 0, 255));
        row[4 * x + 1] = static_cast<uint8_t>(std::clamp(base * 3 / 4 + grain, 0, 255));
        row[4 * x + 2] = static_cast<uint8_t>(std::clamp(255 - base + grain, 0, 255));
        row[4 * x + 3] = 255;
      }
    }
  }
  return frames;
}

// Cores the process used while `frames` went into the pipeline at 30 fps.
double PipelineCores(const std::vector<omvia::Image>& frames, double seconds, bool record, const std::string& path) {
  omvia::PipelineParts parts;
  if (record) parts.recorder = omvia::CreateRecorder();
  omvia::Pipeline pipeline(std::move(parts));
  pipeline.UpdateConfig([](omvia::PipelineConfig& c) {
    c.width = kWidth;
    c.height = kHeight;
    c.fps = 30;
  });
  pipeline.AddSource(1);
  if (record) {
    omvia::RecordOptions options;
    options.path = path;
    options.audio = false;
    options.bitrateKbps = 9953;  // what the receiver asks for at 1080p30
    std::string message;
    if (!pipeline.StartRecording(options, message)) {
      std::fprintf(stderr, "recording did not start: %s\n", message.c_str());
      std::exit(1);
    }
  }
  const int total = static_cast<int>(seconds * 30);
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  for (int n = 0; n < total; ++n) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(n * 33'333));
    const omvia::Image& frame = frames[n % frames.size()];
    pipeline.OnFrame(1, frame.data.data(), kWidth, kHeight, kWidth * 4, 0);
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (record) {
    std::string message;
    if (!pipeline.StopRecording(message)) std::fprintf(stderr, "recording failed: %s\n", message.c_str());
  }
  return cpu / wall;
}

// Share of offered frames the recorder kept with its encoder on `threads`;
// `stopMs` is how long finishing the file took.
double KeptShare(const std::vector<omvia::Image>& frames, double seconds, int fps, int threads,
                 const std::string& path, double& stopMs) {
  omvia::RecorderTuning tuning;
  tuning.encoderThreads = threads;
  omvia::Mp4Recorder recorder(tuning);
  omvia::RecordOptions options;
  options.path = path;
  options.width = kWidth;
  options.height = kHeight;
  options.fps = fps;
  options.audio = false;
  options.bitrateKbps = 9953;
  std::string message;
  if (!recorder.Start(options, message)) {
    std::fprintf(stderr, "recording did not start: %s\n", message.c_str());
    std::exit(1);
  }
  const int total = static_cast<int>(seconds * fps);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
  const auto start = Clock::now();
  for (int n = 0; n < total; ++n) {
    std::this_thread::sleep_until(start + n * period);
    recorder.WriteFrame(frames[n % frames.size()], {omvia::MonotonicNs()});
  }
  const double kept = static_cast<double>(recorder.FramesWritten()) / total;
  const auto stopStart = Clock::now();
  recorder.Stop(message);
  stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopStart).count();
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark options that scripts/bench.sh passes to every program are ignored.
  double seconds = 6.0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') seconds = std::max(1.0, std::atof(argv[i]));
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "omvia-recorder-bench";
  std::filesystem::create_directories(folder);
  const std::vector<omvia::Image> frames = MovingFrames(30);

  std::printf("1080p30, %.0f s a run, %u hardware threads\n", seconds, std::thread::hardware_concurrency());
  const double alone = PipelineCores(frames, seconds, false, "");
  const double recording = PipelineCores(frames, seconds, true, (folder / "pipeline.mp4").string());
  std::printf("pipeline alone:            %.3f cores\n", alone);
  std::printf("pipeline + recording:      %.3f cores\n", recording);
  std::printf("recording costs:           %.3f of a core = %.2fx the pipeline alone\n", recording - alone,
              (recording - alone) / alone);

  for (const int fps : {30, 60}) {
    double stopMs = 0;
    const double kept = KeptShare(frames, seconds, fps, 2, (folder / "encoder.mp4").string(), stopMs);
    std::printf("encoder on 2 threads, %d fps offered: keeps %.3f of the frames (%.2fx real time at 30 fps); "
                "stop took %.0f ms\n",
                fps, kept, kept * fps / 30.0, stopMs);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
