// PublishFrame: hands every output frame, overlay drawn, to the virtual
// camera, the recorder, the preview and the snapshot store, and keeps the
// output rate and processing time for the statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imaging/image.h"
#include "pipeline/camera_output.h"
#include "pipeline/image_store.h"
#include "pipeline/preview_buffer.h"
#include "pipeline/recorder_output.h"

namespace omvia {

// Longest side of the preview for a limit; 0 x 0 when the output is shown as is.
// The scaled sides are rounded down to even numbers, 2 at the least.
void PreviewSize(int32_t width, int32_t height, int32_t maxSide, int32_t& previewWidth, int32_t& previewHeight);

class Publisher {
 public:
  Publisher(ImageStore& images, CameraOutput& camera, RecorderOutput& recorder);

  // Worker only. Draws the overlay into `output`, then publishes it. The
  // snapshot store keeps the picture: afterwards `output` holds an earlier
  // buffer whose contents are to be overwritten. `due` is when the picture
  // is due (0 = now), for the recording's time stamps.
  void Publish(Image& output, FrameDue due = {});
  // Worker only: folds one frame's processing time into the smoothed value.
  void RecordProcessTime(double ms);

  void SetPreviewEnabled(bool enabled) { previewEnabled_.store(enabled); }
  void SetPreviewMaxSide(int32_t maxSide) { previewMaxSide_.store(maxSide < 0 ? 0 : maxSide); }
  bool PreviewEnabled() const { return previewEnabled_.load(); }
  int32_t PreviewMaxSide() const { return previewMaxSide_.load(); }
  const std::shared_ptr<PreviewBuffer>& Preview() const { return preview_; }

  // A copy of the last published frame (empty before the first).
  Image LastOutput();
  void Rates(double& outFps, double& processMs);
  void ReleaseLastOutput();

 private:
  ImageStore& images_;
  CameraOutput& camera_;
  RecorderOutput& recorder_;

  std::atomic<bool> previewEnabled_{true};
  std::atomic<int32_t> previewMaxSide_{0};
  std::shared_ptr<PreviewBuffer> preview_ = std::make_shared<PreviewBuffer>();
  Image scaledPreview_;  // worker only

  std::mutex snapshotLock_;
  Image lastOutput_;

  std::mutex statsLock_;
  double outFps_ = 0;
  double processMs_ = 0;
  int64_t windowStart_ = 0;
  int32_t framesInWindow_ = 0;
};

}  // namespace omvia
