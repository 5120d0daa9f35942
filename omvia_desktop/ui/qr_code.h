// QR codes for the pairing URI: the module matrix from libqrencode, drawn as a
// picture for the window or as text for a terminal.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace omvia_ui {

class QrCode {
 public:
  // Encodes UTF-8 text at error-correction level M; an empty code when the
  // text does not fit in a QR code.
  static QrCode encode(const QString& text);

  bool isEmpty() const { return size_ == 0; }
  int size() const { return size_; }  // modules per side, without the quiet zone
  bool dark(int x, int y) const { return modules_[static_cast<size_t>(y) * size_ + x]; }

  // Black modules on white with a four-module quiet zone, scaled to the largest
  // whole module size that fits in `side` pixels and centred.
  QImage toImage(int side) const;
  // Two module rows per text line using half-block characters, dark modules
  // drawn light-on-dark so it scans from a terminal with a dark background,
  // with a two-module quiet zone.
  QString toText() const;

 private:
  int size_ = 0;
  std::vector<bool> modules_;
};

}  // namespace omvia_ui
