// Shared pieces of the pipeline tests: frame builders, a bounded wait, short
// timings, and capturing implementations of the output interfaces that record
// what the pipeline hands them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/outputs.h"
#include "pipeline/pipeline.h"

namespace omvia::testing {

// Shortened worker timings so tests never wait for the real protocol delays.
PipelineTimings FastTimings();

// BGRA frame of one colour; `stride` >= width * 4, padding bytes set to 0xEE.
std::vector<uint8_t> SolidFrame(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, int32_t stride = 0);

// Polls `done` every 2 ms for at most `limit`; true once it holds.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Reads the preview under its lock: size and the RGBA of pixel (x, y).
struct PreviewPixel {
  bool present = false;
  int32_t width = 0, height = 0;
  uint8_t r = 0, g = 0, b = 0, a = 0;
};
PreviewPixel ReadPreview(Pipeline& pipeline, int32_t x = 0, int32_t y = 0);

// Counts frame-available calls of a pipeline's preview.
struct PublishCounter {
  std::atomic<int> count{0};
  void Attach(Pipeline& pipeline) {
    pipeline.SetFrameAvailableCallback([this] { count.fetch_add(1); });
  }
};

// A camera library that is present and registered; keeps the frames it is sent.
class CapturingCamera final : public VirtualCamera {
 public:
  struct State {
    std::mutex lock;
    bool loadable = true;
    bool registered = true;
    int32_t registerStatus = 0;
    bool createFails = false;
    int starts = 0;
    int32_t width = 0, height = 0;
    bool hasCamera = false;
    std::vector<Image> frames;
  };
  explicit CapturingCamera(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool EnsureLoaded() override;
  bool IsRegistered() override;
  int32_t Register(bool install) override;
  bool Start(int32_t width, int32_t height) override;
  void Stop() override;
  void SendFrame(const Image& frame) override;
  bool IsConnected() override { return false; }
  bool HasCamera() const override;
  int32_t CameraWidth() const override;
  int32_t CameraHeight() const override;
  std::string LibraryPath() const override { return "/opt/omvia/OmviaCamera"; }

 private:
  std::shared_ptr<State> state_;
};

// A recorder that accepts every start and keeps the frames it is offered.
class CapturingRecorder final : public VideoRecorder {
 public:
  struct State {
    std::mutex lock;
    RecordOptions options;
    bool recording = false;
    int frames = 0;
    int64_t firstDueNs = 0;  // due time handed with the first frame
    int64_t lastDueNs = 0;   // due time handed with the latest frame
    bool lastDueGuessed = false;  // whether that due time was a guess
    int64_t lastWrittenNs = 0;  // when the latest frame was handed over
  };
  explicit CapturingRecorder(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool Start(const RecordOptions& options, std::string& message) override;
  bool Stop(std::string& message) override;
  void WriteFrame(const Image& frame, FrameDue due) override;
  bool IsRecording() override;
  double RecordedSeconds() const override;
  std::string Failure() const override { return {}; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace omvia::testing
