/*
 * Starts Xvfb, builds the display name from the number it prints, and stops the server with the
 * object. When no number arrives, the name stays empty, which is how started() tells failure.
 */
#include "virtual_display.h"

#include "receiver_process.h"

namespace e2e {

VirtualDisplay::VirtualDisplay(const QString& screen) {
  ensureApplication();
  // -displayfd 1: the server picks a free display and prints its number.
  server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  QByteArray printed;
  waitUntil(
      [&] {
        printed += server_.readAllStandardOutput();
        // A server that fails to start or exits early ends the wait at once instead of using up
        // the 10 s.
        return printed.contains('\n') || server_.state() == QProcess::NotRunning;
      },
      10000);
  bool ok = false;
  const int number = printed.trimmed().toInt(&ok);
  if (ok) name_ = QStringLiteral(":%1").arg(number);
}

VirtualDisplay::~VirtualDisplay() {
  if (server_.state() == QProcess::NotRunning) return;
  server_.terminate();
  if (!server_.waitForFinished(5000)) server_.kill();
  server_.waitForFinished(2000);
}

}  // namespace e2e
