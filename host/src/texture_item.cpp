#include "texture_item.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSet>
#include <cstring>

namespace host {

namespace {
engine::TextureRegistry* g_registry = nullptr;
QSet<TextureItem*>& liveItems() {
  static QSet<TextureItem*> items;
  return items;
}
}  // namespace

TextureItem::TextureItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  liveItems().insert(this);
  connect(this, &QObject::destroyed, [this] { liveItems().remove(this); });
}

void TextureItem::setRegistry(engine::TextureRegistry* registry) { g_registry = registry; }

void TextureItem::frameAvailable(int64_t id) {
  for (TextureItem* item : liveItems())
    if (item->textureId_ == id) item->update();
}

void TextureItem::setTextureId(qint64 id) {
  if (id == textureId_) return;
  textureId_ = id;
  emit textureIdChanged();
  update();
}

void TextureItem::setSmoothSampling(bool smooth) {
  if (smooth == smooth_) return;
  smooth_ = smooth;
  emit smoothSamplingChanged();
  update();
}

QSGNode* TextureItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  QImage picture;
  if (g_registry && textureId_ >= 0) {
    g_registry->readFrame(textureId_, [&](const engine::PixelBuffer& pixels) {
      picture = QImage(static_cast<int>(pixels.width), static_cast<int>(pixels.height), QImage::Format_RGBA8888);
      const size_t rowBytes = pixels.width * 4;
      for (size_t y = 0; y < pixels.height; ++y)
        std::memcpy(picture.scanLine(static_cast<int>(y)), pixels.buffer + y * rowBytes, rowBytes);
    });
  }
  if (picture.isNull()) {
    if (node && node->texture()) return node;  // keep showing the last frame
    delete node;
    return nullptr;
  }
  if (!node) {
    node = new QSGSimpleTextureNode();
    node->setOwnsTexture(true);
  }
  node->setTexture(window()->createTextureFromImage(picture));
  node->setFiltering(smooth_ ? QSGTexture::Linear : QSGTexture::Nearest);
  node->setRect(boundingRect());
  return node;
}

}  // namespace host
