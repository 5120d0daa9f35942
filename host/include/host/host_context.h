// What the host program hands the application when it starts it: the engine
// with every plug-in registered, the QML engine that shows the window (null
// when there is no display), and the requests that reach the process from
// outside.
#pragma once

#include <QObject>

#include "engine/plugin_registrar.h"

class QQmlApplicationEngine;

namespace host {

class HostEvents : public QObject {
  Q_OBJECT
 signals:
  // Another start of the program asked this instance to show its window.
  void raiseRequested();
  // The process was asked to end (an interrupt or termination signal). The
  // application shuts down in order and then quits the event loop.
  void quitRequested();
};

struct HostContext {
  engine::Engine& engine;
  QQmlApplicationEngine* qml = nullptr;  // null when running without a display
  HostEvents& events;
};

}  // namespace host
