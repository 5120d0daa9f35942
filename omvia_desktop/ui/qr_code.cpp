/*
 * Encodes text into a square of dark and light modules and draws it as an image or as terminal
 * text. Both drawings read the same matrix and add their own quiet zone; an empty code gives a
 * white image or an empty string.
 */
#include "qr_code.h"

#include <qrencode.h>

#include <QPainter>

namespace omvia_ui {

QrCode QrCode::encode(const QString& text) {
  QrCode code;
  const QByteArray utf8 = text.toUtf8();
  // Version 0 lets the library pick the smallest size that fits.
  QRcode* qr = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
  if (!qr) return code;
  code.size_ = qr->width;
  code.modules_.resize(static_cast<size_t>(qr->width) * qr->width);
  // Only the lowest bit of each byte says whether the module is dark.
  for (size_t i = 0; i < code.modules_.size(); ++i) code.modules_[i] = qr->data[i] & 1;
  QRcode_free(qr);
  return code;
}

QImage QrCode::toImage(int side) const {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (isEmpty()) return image;
  constexpr int kQuiet = 4;
  const int total = size_ + 2 * kQuiet;
  // For 29 modules in 376 pixels, `total` is 37, a module is 10 pixels and the code starts at 43.
  const int module = std::max(1, side / total);
  const int origin = (side - module * size_) / 2;
  QPainter painter(&image);
  for (int y = 0; y < size_; ++y)
    for (int x = 0; x < size_; ++x)
      if (dark(x, y)) painter.fillRect(origin + x * module, origin + y * module, module, module, Qt::black);
  return image;
}

QString QrCode::toText() const {
  if (isEmpty()) return {};
  constexpr int kQuiet = 2;
  const int total = size_ + 2 * kQuiet;
  // A module is "lit" when it should appear light: the quiet zone and light modules.
  auto lit = [&](int x, int y) {
    x -= kQuiet;
    y -= kQuiet;
    if (x < 0 || y < 0 || x >= size_ || y >= size_) return true;
    return !dark(x, y);
  };
  QString text;
  for (int y = 0; y < total; y += 2) {
    for (int x = 0; x < total; ++x) {
      const bool top = lit(x, y);
      // QR sizes are odd, so the last line has no lower row, and that half stays unlit.
      const bool bottom = y + 1 < total ? lit(x, y + 1) : false;
      text += top && bottom ? QChar(0x2588) : top ? QChar(0x2580) : bottom ? QChar(0x2584) : QChar(' ');
    }
    text += QChar('\n');
  }
  return text;
}

}  // namespace omvia_ui
