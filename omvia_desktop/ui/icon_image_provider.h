// Draws the window's line icons in any colour and size:
// "image://icon/<name>/<rrggbb or aarrggbb>" renders ":/omvia/ui/qml/icons/<name>.svg",
// whose strokes and fills use currentColor, at the size the item asks for.
#pragma once

#include <QQuickImageProvider>

namespace omvia_ui {

class IconImageProvider : public QQuickImageProvider {
 public:
  IconImageProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace omvia_ui
