/*
 * Decodes the percent-encoded id and draws its QR code in a square of the larger requested side,
 * or 376 pixels without a valid size.
 */
#include "qr_image_provider.h"

#include <QUrl>

#include "qr_code.h"

namespace omvia_ui {

QImage QrImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const int side = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 376;
  QImage image = QrCode::encode(QUrl::fromPercentEncoding(id.toUtf8())).toImage(side);
  if (size) *size = image.size();
  return image;
}

}  // namespace omvia_ui
