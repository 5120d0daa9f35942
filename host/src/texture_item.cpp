#include "texture_item.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSet>
#include <algorithm>
#include <cstring>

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
    if (item->textureId_ == id) item->update();
}

void TextureItem::setTextureId(qint64 id) {
  if (id == textureId_) return;
  textureId_ = id;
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
  const Placement placed = place(picture.size(), boundingRect(), fillMode_);
  node->setRect(placed.target);
  node->setSourceRect(placed.source);
  return node;
}

}  // namespace host
