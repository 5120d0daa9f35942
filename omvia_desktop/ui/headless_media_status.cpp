/*
 * Builds the status lines for the virtual camera and, while one runs, the recording, from the
 * controller's state at the time of the call.
 */
#include "headless_media_status.h"

#include <cmath>

#include "outside_text.h"
#include "receiver_controller.h"

namespace omvia_ui {

QStringList headlessMediaStatusLines(const omvia::app::ReceiverController& controller) {
  QStringList lines;
  const auto& camera = controller.vcamStatus();
  if (!camera.running) {
    lines << QStringLiteral("omvia: camera off");
  } else {
    lines << (camera.connected ? QStringLiteral("omvia: camera on, in use") : QStringLiteral("omvia: camera on, not in use"));
  }
  if (controller.recording()) {
    // Whole seconds are shown rounded down, so 12.9 prints as 12. The path is filled in last, so a
    // percent sign in it cannot disturb the seconds.
    lines << QStringLiteral("omvia: recording %1 s %2")
                 .arg(qint64(std::floor(controller.recordSeconds())))
                 .arg(omvia::app::logText(controller.recordingPath().value_or(QString()), 512));
  }
  return lines;
}

}  // namespace omvia_ui
