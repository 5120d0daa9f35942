/*
 * Serves icon requests by splitting the id into name and colour, writing the colour into the SVG
 * source and rendering that onto a transparent image.
 */
#include "icon_image_provider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace omvia_ui {

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const int slash = id.indexOf('/');
  const QString name = slash < 0 ? id : id.left(slash);
  // "mic/80ff0000" gives the name "mic" and "#80ff0000", red at about half opacity; an id without
  // a slash is drawn white.
  const QColor color(QLatin1Char('#') + (slash < 0 ? QStringLiteral("ffffff") : id.mid(slash + 1)));
  const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
  if (size) *size = target;

  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QFile file(QStringLiteral(":/omvia/ui/qml/icons/%1.svg").arg(name));
  // A bad colour or unknown name yields a transparent image of the target size, not a null one.
  if (!color.isValid() || !file.open(QIODevice::ReadOnly)) return image;
  // The colour goes in opaque; its alpha becomes the painter's opacity so that
  // overlapping strokes do not darken each other.
  QByteArray svg = file.readAll();
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  QPainter painter(&image);
  painter.setOpacity(color.alphaF());
  renderer.render(&painter);
  return image;
}

}  // namespace omvia_ui
