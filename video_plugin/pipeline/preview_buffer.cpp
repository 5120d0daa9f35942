/*
 * Keeps the latest preview picture as RGBA and lends it out without copying. A successful Acquire
 * returns with the lock held, so it needs exactly one Release, and Store and Clear wait until
 * then.
 */
#include "pipeline/preview_buffer.h"

#include "imaging/convert.h"

namespace omvia {

namespace {

// Holds the preview lock for a scope, so a failing allocation cannot leave it taken.
class Held {
 public:
  explicit Held(std::binary_semaphore& lock) : lock_(lock) { lock_.acquire(); }
  ~Held() { lock_.release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::binary_semaphore& lock_;
};

}  // namespace

void PreviewBuffer::Store(const Image& image) {
  std::function<void()> callback;
  {
    Held held(lock_);
    rgba_.resize(image.data.size());
    ToRgba(image, rgba_.data());
    width_ = image.width;
    height_ = image.height;
    callback = frameAvailable_;
  }
  // Called after the lock is released, because a callback that calls Acquire would otherwise wait
  // forever.
  if (callback) callback();
}

void PreviewBuffer::SetFrameAvailableCallback(std::function<void()> callback) {
  Held held(lock_);
  frameAvailable_ = std::move(callback);
}

void PreviewBuffer::Clear() {
  Held held(lock_);
  frameAvailable_ = nullptr;
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint8_t>().swap(rgba_);
  width_ = height_ = 0;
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
