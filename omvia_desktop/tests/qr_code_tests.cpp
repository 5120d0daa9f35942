/*
 * Checks the QR encoder by reading its output back with zbar, so encoder and reader share no code.
 * Pictures go straight to decode(); terminal text first passes through paintText(), which turns
 * the block characters into pixels. The expectations compare the whole list of decoded strings, so
 * a missing or a second code fails as well as a wrong text.
 */
#include <gtest/gtest.h>
#include <zbar.h>

#include <QImage>
#include <QStringList>

#include "qr_code.h"

namespace {

// Decodes every QR code in a picture with an independent reader.
std::vector<std::string> decode(const QImage& picture) {
  const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
  // QImage pads its scan lines to a multiple of four bytes, while zbar gets width × height bytes
  // without gaps. Copying row by row drops the padding; one copy of the whole buffer would skew
  // the picture for widths such as 375.
  std::vector<uint8_t> pixels(static_cast<size_t>(gray.width()) * gray.height());
  for (int y = 0; y < gray.height(); ++y)
    std::memcpy(pixels.data() + static_cast<size_t>(y) * gray.width(), gray.constScanLine(y), gray.width());
  zbar::ImageScanner scanner;
  // Switches every symbology off first, then QR alone back on.
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::Image image(gray.width(), gray.height(), "Y800", pixels.data(), pixels.size());
  scanner.scan(image);
  std::vector<std::string> found;
  for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol) found.push_back(symbol->get_data());
  return found;
}

// Paints terminal text back into pixels (4 × 4 per module, two modules a line),
// inverted so the code reads dark-on-light as a scanner expects.
QImage paintText(const QString& text) {
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  const int cell = 4;
  QImage image(lines.first().size() * cell, lines.size() * 2 * cell, QImage::Format_Grayscale8);
  image.fill(255);
  for (int row = 0; row < lines.size(); ++row) {
    for (int column = 0; column < lines[row].size(); ++column) {
      const QChar c = lines[row][column];
      // U+2588 fills both halves of a character cell, U+2580 the upper and U+2584 the lower one. A
      // filled half becomes white and an empty one black, so a space gives two dark modules.
      const bool topLit = c == QChar(0x2588) || c == QChar(0x2580);
      const bool bottomLit = c == QChar(0x2588) || c == QChar(0x2584);
      for (int dy = 0; dy < 2 * cell; ++dy) {
        const bool lit = dy < cell ? topLit : bottomLit;
        for (int dx = 0; dx < cell; ++dx) image.setPixel(column * cell + dx, row * 2 * cell + dy, lit ? 0xffffffff : 0xff000000);
      }
    }
  }
  // Surround with a light margin so the finder patterns stand clear.
  QImage framed(image.width() + 40, image.height() + 40, QImage::Format_Grayscale8);
  framed.fill(255);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(framed.scanLine(y + 20) + 20, image.constScanLine(y), image.width());
  return framed;
}

const char* kUri = "omvia://192.168.1.20:47800?pin=123456&name=Studio+PC&id=5f0c&alt=10.0.0.4%2C172.20.10.2";

}  // namespace

TEST(QrCode, PictureDecodesToTheEncodedText) {
  const auto code = omvia_ui::QrCode::encode(QString::fromUtf8(kUri));
  ASSERT_FALSE(code.isEmpty());
  EXPECT_EQ(decode(code.toImage(376)), std::vector<std::string>{kUri});
}

TEST(QrCode, TerminalTextDecodesToTheEncodedText) {
  const auto code = omvia_ui::QrCode::encode(QString::fromUtf8(kUri));
  const QString text = code.toText();
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  // Four module rows of margin are added, and two rows share a line, rounded up: 41 modules would
  // give (41 + 4 + 1) / 2 = 23 lines.
  EXPECT_EQ(lines.size(), (code.size() + 4 + 1) / 2);
  EXPECT_EQ(decode(paintText(text)), std::vector<std::string>{kUri});
}

TEST(QrCode, NonAsciiTextSurvivesAndOversizedTextGivesAnEmptyCode) {
  const QString name = QString::fromUtf8("omvia://10.0.0.1:47800?name=B%C3%BCro&pin=000111");
  EXPECT_EQ(decode(omvia_ui::QrCode::encode(name).toImage(300)), std::vector<std::string>{name.toStdString()});

  // 8000 letters exceed what the largest QR code can hold.
  const auto tooLong = omvia_ui::QrCode::encode(QString(8000, QChar('x')));
  EXPECT_TRUE(tooLong.isEmpty());
  EXPECT_TRUE(tooLong.toText().isEmpty());
  // An empty code still yields a picture of the requested size, not a null image.
  EXPECT_EQ(tooLong.toImage(10).size(), QSize(10, 10));
}
