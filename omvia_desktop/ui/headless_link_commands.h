// Headless commands for the link and the phones, one a line:
//   name <text>                   the computer's name (phones reconnect)
//   pin on|off|new                require the PIN, or not; a new PIN
//   forget <device id>            the phone must pair with the PIN again
//   phone <slot>                  makes the phone in that slot the active one
//   disconnect <slot>             ends that phone's session
//   pip <slot>|none               the second phone shown picture-in-picture
//   preview quality|performance   the in-window preview's quality
// A name is cleaned as the window's name dialog cleans it.
#pragma once

#include <QString>
#include <optional>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

// None when `command` is not one of these; otherwise the reason it could not
// run, empty when it was started.
std::optional<QString> runHeadlessLinkCommand(omvia::app::ReceiverController& controller, const QString& command,
                                              const QString& rest);

}  // namespace omvia_ui
