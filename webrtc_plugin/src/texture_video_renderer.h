// VideoRenderer drawing into an engine texture: keeps the latest decoded
// frame for the window (converted to RGBA only when the window reads it) and
// offers every frame to the frame sink of its texture id (converted to BGRA
// only while a sink is installed).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "factory_shared.h"
#include "video_track.h"
#include "webrtc_plugin/video_renderer.h"

namespace omvia_webrtc {

class TextureVideoRenderer final : public VideoRenderer, public FrameListener {
 public:
  explicit TextureVideoRenderer(std::shared_ptr<FactoryShared> shared);
  ~TextureVideoRenderer() override;

  int64_t textureId() const override { return textureId_; }
  void setSrcObject(std::shared_ptr<MediaStream> stream) override;
  std::shared_ptr<MediaStream> srcObject() const override { return stream_; }
  int videoWidth() const override { return width_; }
  int videoHeight() const override { return height_; }
  int rotation() const override { return rotation_; }
  void setOnResize(std::function<void(int, int, int)> callback) override;
  void dispose() override;

  void onFrame(const std::shared_ptr<const DecodedFrame>& frame) override;

 private:
  // Shared with the texture callback, which may outlive the renderer briefly.
  struct Latest {
    std::mutex mutex;
    std::shared_ptr<const DecodedFrame> frame;
  };
  static const engine::PixelBuffer* toPixelBuffer(const std::shared_ptr<Latest>& latest);
  void detach();

  std::shared_ptr<FactoryShared> shared_;
  std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
  std::atomic<int64_t> textureId_{-1};
  std::atomic<int> width_{0}, height_{0}, rotation_{0};
  std::atomic<std::shared_ptr<std::function<void(int, int, int)>>> onResize_;
  std::shared_ptr<MediaStream> stream_;
  std::shared_ptr<VideoTrack> track_;
};

}  // namespace omvia_webrtc
