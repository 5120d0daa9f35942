// A video renderer draws the first video track of a media stream into a
// texture of the engine's texture registrar. Its texture id also keys the
// frame-sink hook (frame_sink.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "webrtc_plugin/media_stream.h"

namespace omvia_webrtc {

class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  // -1 once disposed.
  virtual int64_t textureId() const = 0;
  // Shows the stream's first video track; null shows nothing.
  virtual void setSrcObject(std::shared_ptr<MediaStream> stream) = 0;
  virtual std::shared_ptr<MediaStream> srcObject() const = 0;
  virtual int videoWidth() const = 0;
  virtual int videoHeight() const = 0;
  virtual int rotation() const = 0;
  // Runs on the main thread whenever the frame size or rotation changes.
  virtual void setOnResize(std::function<void(int width, int height, int rotation)> callback) = 0;
  // Detaches the track and unregisters the texture.
  virtual void dispose() = 0;
};

}  // namespace omvia_webrtc
