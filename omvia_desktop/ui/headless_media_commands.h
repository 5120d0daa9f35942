// Headless commands for the receiver's outputs and devices, one a line:
//   camera on|off|uninstall       the system camera "Omvia Camera"
//   record start|stop             a recording of the output
//   timelapse <factor>            time-lapse factor of the next recording
//   snapshot                      a picture of the output
//   output {"width":1920,...}     merged into the output settings
//   preset apply|save|delete <name>, preset rename <old> => <new>,
//   presets (lists them)
//   audio <device id>|none, audio (lists the outputs)
//   overlay <file>|none, background <file>
//   language <code>|system
// Their results arrive as notices and status lines.
#pragma once

#include <QString>
#include <optional>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

// None when `command` is not one of these; otherwise the reason it could not
// run, empty when it was started.
std::optional<QString> runHeadlessMediaCommand(omvia::app::ReceiverController& controller, const QString& command,
                                               const QString& rest);

}  // namespace omvia_ui
