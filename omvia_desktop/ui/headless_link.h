// Without a window: how phones can reach the receiver besides the pairing
// code (network announcement, USB, firewall) as status lines, and the
// console commands "firewall check" and "firewall fix".
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace omvia::app {
class ReceiverController;
}

namespace omvia_ui {

QStringList headlessLinkLines(const omvia::app::ReceiverController& controller);

// Runs a "firewall ..." command line; none when the line is not one. The fix
// prints its outcome when the user has answered the system's prompt.
std::optional<QString> runHeadlessFirewallCommand(omvia::app::ReceiverController& controller, const QString& line);

}  // namespace omvia_ui
