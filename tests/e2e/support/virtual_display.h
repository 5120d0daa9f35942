// A private X server (Xvfb) for whole-program tests and measurements of the
// window: started on a free display number, stopped with the object.
#pragma once

#include <QProcess>
#include <QString>

namespace e2e {

class VirtualDisplay {
 public:
  // Waits up to 10 s for the server to name its display.
  explicit VirtualDisplay(const QString& screen = QStringLiteral("1600x1000x24"));
  ~VirtualDisplay();

  bool started() const { return !name_.isEmpty(); }
  // ":N", for DISPLAY.
  const QString& name() const { return name_; }

 private:
  QProcess server_;
  QString name_;
};

}  // namespace e2e
