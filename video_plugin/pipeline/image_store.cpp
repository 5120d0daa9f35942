/*
 * Turns the application's RGBA pictures into opaque BGRA images and keeps them for drawing. The
 * setters check and convert before taking the lock, so a drawing thread waits only for a move. The
 * drawing calls hold the lock until they finish, so a setter cannot replace the pixels while they
 * are being read.
 */
#include "pipeline/image_store.h"

#include <algorithm>

#include "imaging/blend_rgba.h"
#include "imaging/placement.h"

namespace omvia {

Image RgbaToImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Dividing the byte count, instead of multiplying the pixel count, cannot overflow. A 2 x 2
  // picture needs 16 bytes; 15 give 15 / 4 = 3, less than 4 pixels, and the result stays empty.
  if (rgba.size() / 4 < pixels) return image;
  image.Resize(width, height);
  uint8_t* out = image.data.data();
  const uint8_t* in = rgba.data();
  for (uint64_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
  return image;
}

void ImageStore::SetOverlay(OverlayBitmap overlay) {
  const bool complete = overlay.width > 0 && overlay.height > 0 &&
                        overlay.rgba.size() / 4 >= static_cast<uint64_t>(overlay.width) * static_cast<uint64_t>(overlay.height);
  if (!complete) overlay = OverlayBitmap{};
  std::lock_guard guard(lock_);
  overlay_ = std::move(overlay);
}

void ImageStore::SetBackgroundImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  Image image = RgbaToImage(rgba, width, height);
  std::lock_guard guard(lock_);
  background_ = std::move(image);
  // Raised under the same lock as the swap, also when the new image is empty, so a reader holding
  // the lock never pairs a new picture with the old version.
  backgroundVersion_ += 1;
}

void ImageStore::SetPlaceholder(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  Image image = RgbaToImage(rgba, width, height);
  std::lock_guard guard(lock_);
  placeholder_ = std::move(image);
}

void ImageStore::DrawOverlay(Image& output) {
  std::lock_guard guard(lock_);
  if (overlay_.width <= 0 || overlay_.height <= 0 || overlay_.rgba.empty()) return;
  BlendRgba(overlay_.rgba, overlay_.width, overlay_.height, overlay_.x, overlay_.y, overlay_.opacity, output);
}

void ImageStore::RenderPlaceholder(Image& output) {
  std::lock_guard guard(lock_);
  if (!placeholder_.Empty()) {
    RenderFitted(placeholder_, RectF{0, 0, 1, 1}, kFitFit, output);
    return;
  }
  for (size_t i = 0; i < output.data.size(); i += 4) {
    output.data[i] = output.data[i + 1] = output.data[i + 2] = 0;
    output.data[i + 3] = 255;
  }
}

}  // namespace omvia
