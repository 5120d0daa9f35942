/*
 * Moves a track's decoded frames into an engine texture. Each frame replaces the previous one in a
 * mutex-guarded slot and is announced to the engine, whose texture callback converts whatever the
 * slot holds at that moment, so frames arriving between two reads are not converted for the
 * window. Changing the source or disposing first unhooks the renderer from its track, then empties
 * the slot.
 */
#include "texture_video_renderer.h"

#include <vector>

namespace omvia_webrtc {

namespace {

// Keeps the descriptor and the bytes it points to in one allocation, so a single release callback
// frees both.
struct HeldPixels {
  engine::PixelBuffer buffer;
  std::vector<uint8_t> rgba;
};

}  // namespace

TextureVideoRenderer::TextureVideoRenderer(std::shared_ptr<FactoryShared> shared) : shared_(std::move(shared)) {
  std::shared_ptr<Latest> latest = latest_;
  textureId_ = shared_->textures.registerTexture([latest](size_t, size_t) { return toPixelBuffer(latest); });
}

TextureVideoRenderer::~TextureVideoRenderer() { dispose(); }

const engine::PixelBuffer* TextureVideoRenderer::toPixelBuffer(const std::shared_ptr<Latest>& latest) {
  std::shared_ptr<const DecodedFrame> frame;
  {
    // The lock covers just the pointer copy; converting under it would hold up onFrame on the
    // decoding thread.
    std::lock_guard lock(latest->mutex);
    frame = latest->frame;
  }
  if (!frame) return nullptr;
  auto* held = new HeldPixels;
  held->rgba.resize(size_t(frame->width()) * size_t(frame->height()) * 4);
  frame->toRgba(held->rgba.data());
  held->buffer.buffer = held->rgba.data();
  held->buffer.width = size_t(frame->width());
  held->buffer.height = size_t(frame->height());
  held->buffer.releaseCallback = [](void* context) { delete static_cast<HeldPixels*>(context); };
  held->buffer.releaseContext = held;
  return &held->buffer;
}

void TextureVideoRenderer::setSrcObject(std::shared_ptr<MediaStream> stream) {
  std::shared_ptr<VideoTrack> video;
  for (auto& track : stream ? stream->getVideoTracks() : std::vector<std::shared_ptr<MediaStreamTrack>>{}) {
    if ((video = std::dynamic_pointer_cast<VideoTrack>(track))) break;
  }
  // The same stream handed in again (it gained its sound track, say) keeps
  // its picture: dropping it would blank the texture until the next frame.
  if (stream == stream_ && video == track_) return;
  detach();
  stream_ = std::move(stream);
  track_ = std::move(video);
  if (track_) track_->addListener(this);
}

void TextureVideoRenderer::setOnResize(std::function<void(int, int, int)> callback) {
  onResize_.store(callback ? std::make_shared<std::function<void(int, int, int)>>(std::move(callback)) : nullptr);
}

void TextureVideoRenderer::detach() {
  // Unhooking must come first: after it no delivery can refill the slot emptied below.
  if (track_) track_->removeListener(this);  // waits for a frame in delivery
  track_.reset();
  if (int64_t id = textureId_; id >= 0) FrameSinkRegistry::instance().forget(id);
  std::lock_guard lock(latest_->mutex);
  latest_->frame.reset();
}

void TextureVideoRenderer::dispose() {
  detach();
  stream_.reset();
  // detach has already used the id to forget the frame sink, so it is cleared after that call. The
  // exchange makes a second dispose, such as the destructor's, skip the unregistering.
  int64_t id = textureId_.exchange(-1);
  if (id >= 0) shared_->textures.unregisterTexture(id);
}

void TextureVideoRenderer::onFrame(const std::shared_ptr<const DecodedFrame>& frame) {
  int64_t id = textureId_;
  if (id < 0) return;
  {
    std::lock_guard lock(latest_->mutex);
    latest_->frame = frame;
  }
  FrameSinkRegistry::instance().deliver(id, frame);
  shared_->textures.markFrameAvailable(id);
  const int width = frame->width(), height = frame->height(), rotation = frame->rotation();
  bool resized = width_.exchange(width) != width;
  // The exchange stands left of the || so that it runs even when the width changed: 640x480 to
  // 1280x720 updates both fields and gives one callback.
  resized = height_.exchange(height) != height || resized;
  resized = rotation_.exchange(rotation) != rotation || resized;
  auto callback = onResize_.load();
  if (resized && callback) {
    shared_->dispatcher([callback, width, height, rotation] { (*callback)(width, height, rotation); });
  }
}

}  // namespace omvia_webrtc
