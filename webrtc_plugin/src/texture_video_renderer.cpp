#include "texture_video_renderer.h"

#include <vector>

namespace omvia_webrtc {

namespace {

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
    std::lock_guard lock(latest->mutex);
    frame = latest->frame;
  }
  if (!frame) return nullptr;
  const BgraView& view = frame->view();
  auto* held = new HeldPixels;
  held->rgba.resize(size_t(view.width) * size_t(view.height) * 4);
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* src = view.pixels + size_t(y) * size_t(view.stride);
    uint8_t* dst = held->rgba.data() + size_t(y) * size_t(view.width) * 4;
    for (int x = 0; x < view.width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  held->buffer.buffer = held->rgba.data();
  held->buffer.width = size_t(view.width);
  held->buffer.height = size_t(view.height);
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
  if (track_) track_->removeListener(this);  // waits for a frame in delivery
  track_.reset();
  std::lock_guard lock(latest_->mutex);
  latest_->frame.reset();
}

void TextureVideoRenderer::dispose() {
  detach();
  stream_.reset();
  int64_t id = textureId_.exchange(-1);
  if (id >= 0) shared_->textures.unregisterTexture(id);
}

void TextureVideoRenderer::onFrame(const std::shared_ptr<const DecodedFrame>& frame) {
  int64_t id = textureId_;
  if (id < 0) return;
  const BgraView& view = frame->view();
  {
    std::lock_guard lock(latest_->mutex);
    latest_->frame = frame;
  }
  FrameSinkRegistry::instance().deliver(id, view);
  shared_->textures.markFrameAvailable(id);
  bool resized = width_.exchange(view.width) != view.width;
  resized = height_.exchange(view.height) != view.height || resized;
  resized = rotation_.exchange(view.rotation) != view.rotation || resized;
  auto callback = onResize_.load();
  if (resized && callback) {
    int w = view.width, h = view.height, r = view.rotation;
    shared_->dispatcher([callback, w, h, r] { (*callback)(w, h, r); });
  }
}

}  // namespace omvia_webrtc
