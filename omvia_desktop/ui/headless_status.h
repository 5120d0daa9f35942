// Without a window, what the stage would show goes to standard output: one
// line per connected phone ("omvia: phone <name> <w>x<h> <fps> fps <codec>
// <kbit/s> kbit/s", or "waiting for video" before its first frames) and one
// for the native pipeline, printed once a second when it differs from what
// was printed last, then the camera and recording lines
// (headless_media_status.h). Every notice for the user is printed too:
// "omvia: notice <key> [<arguments>] [– <detail>]".
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace omvia::app {
class ReceiverController;
struct Notice;
}

namespace omvia_ui {

// The status lines of the controller's present state, phones first.
QStringList headlessStatusLines(const omvia::app::ReceiverController& controller);


class HeadlessStatus : public QObject {
 public:
  explicit HeadlessStatus(omvia::app::ReceiverController& controller, QObject* parent = nullptr,
                          std::chrono::milliseconds interval = std::chrono::seconds(1));

 private:
  void print();
  static void printNotice(const omvia::app::Notice& notice);

  omvia::app::ReceiverController& controller_;
  QTimer timer_;
  QStringList printed_;
};

}  // namespace omvia_ui
