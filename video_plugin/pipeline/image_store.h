// The pictures the application hands the pipeline: the overlay, the
// background image and the placeholder, guarded by the images lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "imaging/image.h"
#include "pipeline/pipeline_config.h"

namespace omvia {

// An Image of the RGBA bytes when width and height are positive and there are
// at least width x height x 4 bytes; an empty image otherwise.
Image RgbaToImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

class ImageStore {
 public:
  // Replaces the overlay; one with fewer bytes than width x height x 4 (or no
  // positive size) removes it.
  void SetOverlay(OverlayBitmap overlay);
  void SetBackgroundImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);
  void SetPlaceholder(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

  // Draws the overlay onto `output`, when there is one.
  void DrawOverlay(Image& output);
  // Renders the placeholder fitted (black bars) into `output`, or fills it
  // with opaque black when there is none. `output` already has its size.
  void RenderPlaceholder(Image& output);
  // For BackgroundFor, which reads the background image under this lock.
  std::mutex& Lock() { return lock_; }
  const Image& BackgroundImage() const { return background_; }
  const uint64_t& BackgroundVersion() const { return backgroundVersion_; }

 private:
  std::mutex lock_;
  OverlayBitmap overlay_;
  Image background_;
  Image placeholder_;
  uint64_t backgroundVersion_ = 0;
};

}  // namespace omvia
