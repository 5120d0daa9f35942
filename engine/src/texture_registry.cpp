/*
 * Maps ids to pixel callbacks and passes pictures from them to readers. The mutex guards only the
 * lookups: callbacks, readers and the frame listener run after it is released, through a copied
 * shared_ptr where the registry owns them, so they can call back into the registry. Ids are not
 * reused, so a stale id fails instead of reaching a newer texture.
 */
#include "engine/texture_registrar.h"

namespace engine {

int64_t TextureRegistry::registerTexture(PixelBufferCallback callback) {
  std::lock_guard lock(mutex_);
  const int64_t id = nextId_++;
  textures_[id] = std::make_shared<PixelBufferCallback>(std::move(callback));
  return id;
}

bool TextureRegistry::markFrameAvailable(int64_t id) {
  std::shared_ptr<FrameListener> listener;
  {
    std::lock_guard lock(mutex_);
    if (!textures_.count(id)) return false;
    listener = listener_;
  }
  if (listener && *listener) (*listener)(id);
  return true;
}

void TextureRegistry::unregisterTexture(int64_t id, std::function<void()> done) {
  std::shared_ptr<PixelBufferCallback> callback;
  {
    std::lock_guard lock(mutex_);
    auto it = textures_.find(id);
    if (it != textures_.end()) {
      // Moved out so that, if this is the last reference, the callback is destroyed after the lock
      // is released.
      callback = std::move(it->second);
      textures_.erase(it);
    }
  }
  // A reader still inside readFrame holds its own reference; dropping ours here
  // is safe, and once this returns no new read can start.
  callback.reset();
  if (done) done();
}

void TextureRegistry::setFrameListener(FrameListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::make_shared<FrameListener>(std::move(listener));
}

bool TextureRegistry::contains(int64_t id) const {
  std::lock_guard lock(mutex_);
  return textures_.count(id) != 0;
}

bool TextureRegistry::readFrame(int64_t id, const std::function<void(const PixelBuffer&)>& reader, size_t wantWidth,
                                size_t wantHeight) {
  std::shared_ptr<PixelBufferCallback> callback;
  {
    std::lock_guard lock(mutex_);
    auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    callback = it->second;
  }
  const PixelBuffer* pixels = (*callback)(wantWidth, wantHeight);
  if (!pixels) return false;
  const bool usable = pixels->buffer && pixels->width > 0 && pixels->height > 0;
  if (usable) reader(*pixels);
  // Runs even for an unusable picture: a width of 0 skips the reader and returns false, yet the
  // buffer is still released.
  if (pixels->releaseCallback) pixels->releaseCallback(pixels->releaseContext);
  return usable;
}

}  // namespace engine
