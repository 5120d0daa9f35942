// What the host program hands the application when it starts it: the engine
// with every plug-in registered, the QML engine that shows the window (null
// when there is no display), and a hook for "another start asked to raise the
// window".
#pragma once

#include <functional>

#include "engine/plugin_registrar.h"

class QQmlApplicationEngine;

namespace host {

struct HostContext {
  engine::Engine& engine;
  QQmlApplicationEngine* qml = nullptr;  // null when running without a display
  // The application installs what a second start should do (show and focus the window).
  std::function<void(std::function<void()> raise)> setRaiseHandler;
};

}  // namespace host
