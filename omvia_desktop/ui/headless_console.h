// Without a window, the active phone's camera is driven from standard input,
// one command a line:
//   control {"torch":true}     sends that camera-settings patch
//   action nextLens [{...}]    sends that action, with optional arguments
//   firewall fix | check       lets phones through the firewall / asks again
// and the output and device commands of headless_media_commands.h.
// A command that cannot run is reported on standard error and changes nothing.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

// Runs one command line; returns the reason it could not run, or empty.
QString runHeadlessCommand(omvia::app::ReceiverController& controller, const QString& line);

class HeadlessConsole : public QObject {
 public:
  explicit HeadlessConsole(omvia::app::ReceiverController& controller, QObject* parent = nullptr);

 private:
  void readInput();

  omvia::app::ReceiverController& controller_;
  QSocketNotifier notifier_;
  QByteArray pending_;
};

}  // namespace omvia_ui
