/*
 * Lets a test drive a real pipeline and see what it hands out. The capturing camera and recorder
 * write into a State shared with the test and lock it in each call, because the worker and the
 * test use it from different threads. Tests deliver a frame, poll with WaitUntil until its effect
 * shows, then read the State under its lock or the preview through ReadPreview.
 */
#include "pipeline_test_support.h"

#include <thread>

#include "pipeline/clock.h"

namespace omvia::testing {

PipelineTimings FastTimings() {
  PipelineTimings t;
  t.wakeMs = 10;
  t.stallRepeatMs = 30;
  t.placeholderDelayMs = 150;
  t.placeholderRepeatMs = 40;
  t.inFpsTimeoutMs = 150;
  return t;
}

std::vector<uint8_t> SolidFrame(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, int32_t stride) {
  if (stride == 0) stride = width * 4;
  // The filler differs from the usual colours, so code that ignores the stride picks up visibly
  // wrong pixels.
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * height, 0xEE);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = frame.data() + static_cast<size_t>(y) * stride + x * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 255;
    }
  }
  return frame;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last look catches a condition that came true during the final sleep, and a limit of zero
  // still checks once.
  return done();
}

PreviewPixel ReadPreview(Pipeline& pipeline, int32_t x, int32_t y) {
  PreviewPixel result;
  const uint8_t* pixels = nullptr;
  auto& preview = *pipeline.Preview();
  // A failed Acquire has already let go of the lock, so this path must not call Release.
  if (!preview.Acquire(pixels, result.width, result.height)) return result;
  result.present = true;
  // For pixel (5, 1) of a 64 wide preview the offset is (64 + 5) * 4 = 276. The coordinates are
  // not checked, so they must lie inside the picture.
  const uint8_t* p = pixels + (static_cast<size_t>(y) * result.width + x) * 4;
  result.r = p[0];
  result.g = p[1];
  result.b = p[2];
  result.a = p[3];
  // Until this call the worker's next Store waits, so nothing above may return early while the
  // lock is held.
  preview.Release();
  return result;
}

bool CapturingCamera::EnsureLoaded() {
  std::lock_guard guard(state_->lock);
  return state_->loadable;
}

bool CapturingCamera::IsRegistered() {
  std::lock_guard guard(state_->lock);
  return state_->loadable && state_->registered;
}

int32_t CapturingCamera::Register(bool install) {
  std::lock_guard guard(state_->lock);
  if (!state_->loadable) return kModuleNotFoundStatus;
  // A negative status stands for a refusal and leaves the registration as it was.
  if (state_->registerStatus >= 0) state_->registered = install;
  return state_->registerStatus;
}

bool CapturingCamera::Start(int32_t width, int32_t height) {
  std::lock_guard guard(state_->lock);
  if (!state_->loadable) return false;
  width -= width % 4;
  height -= height % 4;
  // An unchanged size keeps the instance and is not counted as a start. Otherwise the old camera
  // goes first, so a failed creation leaves none.
  if (state_->hasCamera && state_->width == width && state_->height == height) return true;
  state_->hasCamera = false;
  if (state_->createFails) return false;
  state_->hasCamera = true;
  state_->width = width;
  state_->height = height;
  state_->starts += 1;
  return true;
}

void CapturingCamera::Stop() {
  std::lock_guard guard(state_->lock);
  state_->hasCamera = false;
  state_->width = state_->height = 0;
}

void CapturingCamera::SendFrame(const Image& frame) {
  std::lock_guard guard(state_->lock);
  // Frames of any other size are dropped, so tests see only those that fit the camera.
  if (state_->hasCamera && frame.width == state_->width && frame.height == state_->height) {
    state_->frames.push_back(frame);
  }
}

bool CapturingCamera::HasCamera() const {
  std::lock_guard guard(state_->lock);
  return state_->hasCamera;
}

int32_t CapturingCamera::CameraWidth() const {
  std::lock_guard guard(state_->lock);
  return state_->width;
}

int32_t CapturingCamera::CameraHeight() const {
  std::lock_guard guard(state_->lock);
  return state_->height;
}

bool CapturingRecorder::Start(const RecordOptions& options, std::string&) {
  std::lock_guard guard(state_->lock);
  state_->options = options;
  state_->recording = true;
  // Restarting the count makes the next frame set the first due time again.
  state_->frames = 0;
  return true;
}

bool CapturingRecorder::Stop(std::string&) {
  std::lock_guard guard(state_->lock);
  state_->recording = false;
  return true;
}

void CapturingRecorder::WriteFrame(const Image& frame, FrameDue due) {
  std::lock_guard guard(state_->lock);
  // Due times are noted for frames of any size, but only those of the recording's size are
  // counted, so the first due time can still change until one fits.
  if (state_->frames == 0) state_->firstDueNs = due.ns;
  state_->lastDueNs = due.ns;
  state_->lastDueGuessed = due.guessed;
  state_->lastWrittenNs = MonotonicNs();
  if (frame.width == state_->options.width && frame.height == state_->options.height) state_->frames += 1;
}

bool CapturingRecorder::IsRecording() {
  std::lock_guard guard(state_->lock);
  return state_->recording;
}

double CapturingRecorder::RecordedSeconds() const {
  std::lock_guard guard(state_->lock);
  // Assumes 30 frames a second whatever the options say: 45 frames give 1.5 s.
  return state_->frames / 30.0;
}

}  // namespace omvia::testing

