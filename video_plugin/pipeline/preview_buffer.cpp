#include "pipeline/preview_buffer.h"

#include "imaging/convert.h"

namespace omvia {

void PreviewBuffer::Store(const Image& image) {
  lock_.acquire();
  rgba_.resize(image.data.size());
  ToRgba(image, rgba_.data());
  width_ = image.width;
  height_ = image.height;
  std::function<void()> callback = frameAvailable_;
  lock_.release();
  if (callback) callback();
}

void PreviewBuffer::SetFrameAvailableCallback(std::function<void()> callback) {
  lock_.acquire();
  frameAvailable_ = std::move(callback);
  lock_.release();
}

void PreviewBuffer::Clear() {
  lock_.acquire();
  frameAvailable_ = nullptr;
  rgba_.clear();
  rgba_.shrink_to_fit();
  width_ = height_ = 0;
  lock_.release();
}

bool PreviewBuffer::Acquire(const uint8_t*& pixels, int32_t& width, int32_t& height) {
  lock_.acquire();
  if (width_ <= 0 || height_ <= 0) {
    lock_.release();
    return false;
  }
  pixels = rgba_.data();
  width = width_;
  height = height_;
  return true;
}

void PreviewBuffer::Release() { lock_.release(); }

}  // namespace omvia
