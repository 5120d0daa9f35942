// Serves "image://qr/<percent-encoded text>" to QML as the text's QR code.
#pragma once

#include <QQuickImageProvider>

namespace omvia_ui {

class QrImageProvider : public QQuickImageProvider {
 public:
  QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace omvia_ui
