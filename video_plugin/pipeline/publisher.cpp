/*
 * Runs each finished frame through a fixed sequence on the worker: the overlay is drawn first so
 * that every receiver gets it, then come camera, recorder, preview and last the snapshot swap,
 * after which the frame's old contents are gone. The snapshot and the statistics have separate
 * locks, so copying out a picture does not hold up a read of the rates. The preview settings are
 * atomics, read afresh for each frame.
 */
#include "pipeline/publisher.h"

#include <algorithm>

#include "imaging/placement.h"
#include "pipeline/clock.h"

namespace omvia {

void PreviewSize(int32_t width, int32_t height, int32_t maxSide, int32_t& previewWidth, int32_t& previewHeight) {
  const int32_t longest = std::max(width, height);
  previewWidth = previewHeight = 0;
  // The preview is never enlarged: a limit equal to the longest side already leaves 0 x 0, and
  // Publish then stores the full output.
  if (maxSide <= 0 || maxSide >= longest) return;
  const double scale = static_cast<double>(maxSide) / longest;
  const auto side = [scale](int32_t v) {
    // Clearing the lowest bit rounds down to even: 1280 x 720 with a limit of 500 scales to 500 x
    // 281 and becomes 500 x 280.
    const int32_t scaled = static_cast<int32_t>(v * scale) & ~1;
    return scaled < 4 ? 2 : scaled;
  };
  previewWidth = side(width);
  previewHeight = side(height);
}

Publisher::Publisher(ImageStore& images, CameraOutput& camera, RecorderOutput& recorder)
    : images_(images), camera_(camera), recorder_(recorder) {}

void Publisher::Publish(Image& output, FrameDue due) {
  images_.DrawOverlay(output);
  camera_.SendFrame(output);
  recorder_.WriteFrame(output, due);

  if (previewEnabled_.load()) {
    int32_t w = 0, h = 0;
    PreviewSize(output.width, output.height, previewMaxSide_.load(), w, h);
    const Image* source = &output;
    if (w > 0) {
      scaledPreview_.Resize(w, h);
      RenderFitted(output, RectF{0, 0, 1, 1}, kFitStretch, scaledPreview_);
      source = &scaledPreview_;
    }
    preview_->Store(*source);
  }

  {
    // The store takes the picture itself; `output` gets the previous buffer
    // back, which the worker overwrites entirely for its next frame.
    std::lock_guard guard(snapshotLock_);
    std::swap(lastOutput_, output);
  }

  const int64_t now = MonotonicNs();
  std::lock_guard guard(statsLock_);
  // Zero means no window is open yet, so the first frame starts it.
  if (windowStart_ == 0) windowStart_ = now;
  framesInWindow_ += 1;
  const int64_t elapsed = now - windowStart_;
  if (elapsed >= 1000 * kNsPerMs) {
    outFps_ = framesInWindow_ / (static_cast<double>(elapsed) / 1e9);
    framesInWindow_ = 0;
    windowStart_ = now;
  }
}

void Publisher::RecordProcessTime(double ms) {
  std::lock_guard guard(statsLock_);
  // Zero means no measurement yet, so the first is taken whole; after 10 ms, a 20 ms frame moves
  // the value to 11.
  processMs_ = processMs_ == 0 ? ms : 0.9 * processMs_ + 0.1 * ms;
}

Image Publisher::LastOutput() {
  std::lock_guard guard(snapshotLock_);
  return lastOutput_;
}

void Publisher::Rates(double& outFps, double& processMs) {
  std::lock_guard guard(statsLock_);
  outFps = outFps_;
  processMs = processMs_;
}

void Publisher::ReleaseLastOutput() {
  std::lock_guard guard(snapshotLock_);
  lastOutput_ = Image{};
}

}  // namespace omvia
