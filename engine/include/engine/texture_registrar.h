// Pixel-buffer textures: a plug-in registers a callback that hands out its
// current picture (RGBA, 4 bytes a pixel, rows tightly packed) and marks the
// texture whenever a new picture is ready; the window reads it when it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace engine {

struct PixelBuffer {
  const uint8_t* buffer = nullptr;
  size_t width = 0;
  size_t height = 0;
  // Called once the reader is done with `buffer`; may be null.
  void (*releaseCallback)(void* context) = nullptr;
  void* releaseContext = nullptr;
};

// Asked for the texture's pixels with the size the reader would like (which the
// callee may ignore). Returns null when there is nothing to show.
using PixelBufferCallback = std::function<const PixelBuffer*(size_t width, size_t height)>;

class TextureRegistrar {
 public:
  virtual ~TextureRegistrar() = default;
  virtual int64_t registerTexture(PixelBufferCallback callback) = 0;
  // Thread-safe; false for an unknown id.
  virtual bool markFrameAvailable(int64_t id) = 0;
  // `done` runs once no reader uses the texture any more.
  virtual void unregisterTexture(int64_t id, std::function<void()> done = {}) = 0;
};

// The engine's own registry: thread-safe, ids count up from 1.
class TextureRegistry final : public TextureRegistrar {
 public:
  using FrameListener = std::function<void(int64_t id)>;

  int64_t registerTexture(PixelBufferCallback callback) override;
  bool markFrameAvailable(int64_t id) override;
  void unregisterTexture(int64_t id, std::function<void()> done = {}) override;

  // Called on the marking thread for every markFrameAvailable of a known id.
  void setFrameListener(FrameListener listener);
  bool contains(int64_t id) const;
  // Asks the texture for its pixels and hands them to `reader` while they are
  // held; releases them afterwards. False when the texture has no picture.
  bool readFrame(int64_t id, const std::function<void(const PixelBuffer&)>& reader, size_t wantWidth = 0,
                 size_t wantHeight = 0);

 private:
  mutable std::mutex mutex_;
  int64_t nextId_ = 1;
  std::map<int64_t, std::shared_ptr<PixelBufferCallback>> textures_;
  std::shared_ptr<FrameListener> listener_;
};

}  // namespace engine
