#include "texture_item.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSet>
#include <QtQuick/private/qsgplaintexture_p.h>
#include <algorithm>

namespace host {

namespace {
engine::TextureRegistry* g_registry = nullptr;
QSet<TextureItem*>& liveItems() {
  static QSet<TextureItem*> items;
  return items;
}
}  // namespace

Placement place(const QSizeF& picture, const QRectF& item, TextureItem::FillMode mode) {
  const QRectF whole(QPointF(0, 0), picture);
  if (mode == TextureItem::Stretch || picture.isEmpty() || item.isEmpty()) return {item, whole};
  const double scaleX = item.width() / picture.width();
  const double scaleY = item.height() / picture.height();
  if (mode == TextureItem::Fit) {
    const double scale = std::min(scaleX, scaleY);
    QRectF target(0, 0, picture.width() * scale, picture.height() * scale);
    target.moveCenter(item.center());
    return {target, whole};
  }
  const double scale = std::max(scaleX, scaleY);
  QRectF source(0, 0, item.width() / scale, item.height() / scale);
  source.moveCenter(whole.center());
  return {item, source};
}

TextureItem::TextureItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  liveItems().insert(this);
  connect(this, &QObject::destroyed, [this] { liveItems().remove(this); });
}

void TextureItem::setRegistry(engine::TextureRegistry* registry) { g_registry = registry; }

void TextureItem::frameAvailable(int64_t id) {
  for (TextureItem* item : liveItems())
    if (item->textureId_ == id) {
      item->frameWaiting_ = true;
      item->update();
    }
}

void TextureItem::setTextureId(qint64 id) {
  if (id == textureId_) return;
  textureId_ = id;
  frameWaiting_ = true;
  textureChanged_ = true;
  emit textureIdChanged();
  update();
}

void TextureItem::setFillMode(FillMode mode) {
  if (mode == fillMode_) return;
  fillMode_ = mode;
  emit fillModeChanged();
  update();
}

void TextureItem::setSmoothSampling(bool smooth) {
  if (smooth == smooth_) return;
  smooth_ = smooth;
  emit smoothSamplingChanged();
  update();
}

// RGBA bytes (red first) to Qt's native 32-bit pixels (0xffRRGGBB), in one
// pass that the compiler vectorises; the pictures are opaque video.
static void toRgb32(const uint8_t* rgba, size_t pixels, uint32_t* out) {
  const auto* in = reinterpret_cast<const uint32_t*>(rgba);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t p = in[i];
    out[i] = 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
  }
}

QImage& TextureItem::nextFrameBuffer(int width, int height) {
  // Two pictures in turn: the one handed to the scene graph last time may
  // still be in use while the next is filled. A buffer is reused unless the
  // size changed or something else still shares it.
  QImage& buffer = frames_[nextFrame_];
  nextFrame_ = 1 - nextFrame_;
  if (buffer.width() != width || buffer.height() != height || !buffer.isDetached())
    buffer = QImage(width, height, QImage::Format_RGB32);
  return buffer;
}

// Puts the picture into the node. Its texture is kept while pictures keep
// their size and format and only takes the new pixels: the scene graph
// uploads them into the same graphics texture (or, drawing in software,
// paints the picture as it is). Any other picture gets a new texture, which
// the node owns and frees with itself: when the item goes, or the scene
// graph is torn down with the window.
static void showPicture(QSGSimpleTextureNode* node, const QImage& picture) {
  auto* texture = static_cast<QSGPlainTexture*>(node->texture());
  if (texture && texture->textureSize() == picture.size() && texture->hasAlphaChannel() == picture.hasAlphaChannel()) {
    texture->setImage(picture);
    node->markDirty(QSGNode::DirtyMaterial);
    return;
  }
  node->setTexture(QSGPlainTexture::fromImage(picture));
}

QSGNode* TextureItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  // A new frame is read when one was marked; a node the scene graph dropped
  // (or never had) needs the current one. Other changes (size, fill mode,
  // sampling) only place the picture already held.
  if (frameWaiting_ || !node) {
    frameWaiting_ = false;
    QImage* picture = nullptr;
    if (g_registry && textureId_ >= 0) {
      g_registry->readFrame(textureId_, [&](const engine::PixelBuffer& pixels) {
        picture = &nextFrameBuffer(static_cast<int>(pixels.width), static_cast<int>(pixels.height));
        toRgb32(pixels.buffer, pixels.width * pixels.height, reinterpret_cast<uint32_t*>(picture->bits()));
      });
    }
    if (picture) {
      if (!node) {
        node = new QSGSimpleTextureNode();
        node->setOwnsTexture(true);
      }
      showPicture(node, *picture);
    } else if (textureChanged_) {
      // Another texture without a picture yet: nothing of the previous one stays.
      delete node;
      node = nullptr;
    }
    textureChanged_ = false;
  }
  if (!node) return nullptr;
  node->setFiltering(smooth_ ? QSGTexture::Linear : QSGTexture::Nearest);
  const Placement placed = place(node->texture()->textureSize(), boundingRect(), fillMode_);
  node->setRect(placed.target);
  node->setSourceRect(placed.source);
  return node;
}

}  // namespace host
