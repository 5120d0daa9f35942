/*
 * Opens URLs through QDesktopServices, and hands folders to the caller's opener as absolute file
 * URLs.
 */
#include "system_links.h"

#include <QDesktopServices>
#include <QDir>

namespace omvia_ui {

OpenUrl systemOpenUrl() {
  return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void openFolder(const QString& path, const OpenUrl& open) {
  // An empty path, or a folder that can't be created, opens nothing.
  if (path.isEmpty() || !QDir().mkpath(path)) return;
  open(QUrl::fromLocalFile(QDir(path).absolutePath()));
}

}  // namespace omvia_ui
