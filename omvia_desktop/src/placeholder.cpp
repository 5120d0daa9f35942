/*
 * Paints the placeholder picture in memory and hands it out either as a QImage or as a plain RGBA
 * byte buffer. The byte version runs the painting first and then converts its result, so both show
 * the same picture. Text is sized and measured against the image itself, so the layout does not
 * follow the screen's resolution.
 */
#include "placeholder.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

namespace omvia::app {

namespace {

// Font sizes are in pixels: the picture is set to 72 dots per inch, where a
// point is a pixel.
constexpr double kDotsPerMeterAt72Dpi = 72.0 / 0.0254;

QFont placeholderFont(double size, int weight) {
  QFont font;
  // Families are tried in order, so the application's own font wins where it is installed.
  font.setFamilies({QGuiApplication::font().family(), QStringLiteral("Segoe UI Variable Display"),
                    QStringLiteral("Segoe UI"), QStringLiteral("Helvetica Neue")});
  font.setPointSizeF(size);
  font.setWeight(QFont::Weight(weight));
  return font;
}

// One line, centred horizontally, its vertical centre `offset` from the middle.
void drawCentredLine(QPainter& painter, const QString& text, const QFont& font, double opacity, double offset) {
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const double width = metrics.horizontalAdvance(text);
  // With offset -28.8 the line's centre lies at 360 - 28.8 = 331.2 pixels from the top.
  const double top = kPlaceholderHeight / 2.0 + offset - metrics.height() / 2;
  QColor colour(Qt::white);
  colour.setAlphaF(float(opacity));
  painter.setPen(colour);
  // drawText places the baseline at the given point, hence the ascent added to the top edge.
  painter.drawText(QPointF((kPlaceholderWidth - width) / 2, top + metrics.ascent()), text);
}

}  // namespace

QImage drawPlaceholder(const QString& message) {
  QImage image(kPlaceholderWidth, kPlaceholderHeight, QImage::Format_RGBA8888_Premultiplied);
  // Must precede the painter and the font metrics, which take their resolution from the image.
  image.setDotsPerMeterX(int(std::lround(kDotsPerMeterAt72Dpi)));
  image.setDotsPerMeterY(int(std::lround(kDotsPerMeterAt72Dpi)));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient gradient(0, 0, kPlaceholderWidth, kPlaceholderHeight);
  gradient.setColorAt(0.0, QColor(0x0B, 0x0F, 0x17));
  gradient.setColorAt(0.5, QColor(0x14, 0x1B, 0x26));
  gradient.setColorAt(1.0, QColor(0x0E, 0x11, 0x17));
  gradient.setSpread(QGradient::PadSpread);
  // A new QImage is uninitialised; this opaque fill sets every pixel.
  painter.fillRect(image.rect(), gradient);
  drawCentredLine(painter, QStringLiteral("Omvia"), placeholderFont(64.8, 600), 0.92, -28.8);
  drawCentredLine(painter, message, placeholderFont(25.2, 400), 0.6, 36.0);
  painter.end();
  return image;
}

RgbaImage renderPlaceholder(const QString& message) {
  // Opaque throughout, so premultiplied and straight alpha are the same bytes.
  const QImage image = drawPlaceholder(message).convertToFormat(QImage::Format_RGBA8888);
  RgbaImage out;
  out.width = image.width();
  out.height = image.height();
  const auto* bits = image.constBits();
  // Four bytes per pixel leave no row padding, so the copy is tightly packed: 1280 × 720 × 4 =
  // 3,686,400 bytes.
  out.rgba.assign(bits, bits + image.sizeInBytes());
  return out;
}

}  // namespace omvia::app
