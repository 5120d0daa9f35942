// The headless status lines of the outputs:
//   omvia: camera off | camera on, not in use | camera on, in use
//   omvia: recording <seconds> s <file>      (while a recording runs)
#pragma once

#include <QStringList>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

QStringList headlessMediaStatusLines(const omvia::app::ReceiverController& controller);

}  // namespace omvia_ui
