// QML item that draws an engine texture by id: `EngineTexture { textureId: 3 }`.
// It repaints whenever the texture's owner marks a new frame and copies the
// pixels on the render thread while the owner holds them, straight into one
// of two reused pictures in the window's native pixel format. One scene-graph
// texture per item lives as long as the pictures keep their size: each frame
// only uploads new pixels into it. Pictures are opaque.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "engine/texture_registrar.h"

namespace host {

class TextureItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(qint64 textureId READ textureId WRITE setTextureId NOTIFY textureIdChanged)
  Q_PROPERTY(bool smooth READ smoothSampling WRITE setSmoothSampling NOTIFY smoothSamplingChanged)
  Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)

 public:
  // How the picture meets the item's shape: stretched to it, fitted inside it
  // (bars on two sides), or covering it (cut on two sides).
  enum FillMode { Stretch, Fit, Cover };
  Q_ENUM(FillMode)

  explicit TextureItem(QQuickItem* parent = nullptr);

  // Set once by the host before any item is created.
  static void setRegistry(engine::TextureRegistry* registry);
  // Called on the main thread for each new frame of a texture.
  static void frameAvailable(int64_t id);

  qint64 textureId() const { return textureId_; }
  void setTextureId(qint64 id);
  bool smoothSampling() const { return smooth_; }
  void setSmoothSampling(bool smooth);
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode);

 signals:
  void textureIdChanged();
  void smoothSamplingChanged();
  void fillModeChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  QImage& nextFrameBuffer(int width, int height);

  qint64 textureId_ = -1;
  bool smooth_ = true;
  FillMode fillMode_ = Stretch;
  QImage frames_[2];
  int nextFrame_ = 0;
  // Set on the main thread when the texture has a new frame or another
  // texture is chosen; read and cleared while the scene graph syncs.
  bool frameWaiting_ = true;
  bool textureChanged_ = false;
};

// Where a picture of that size is drawn in the item (`target`) and which part
// of it (`source`, in picture pixels) for a fill mode.
struct Placement {
  QRectF target;
  QRectF source;
};
Placement place(const QSizeF& picture, const QRectF& item, TextureItem::FillMode mode);

}  // namespace host
