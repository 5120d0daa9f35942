// Whether the computer's firewall keeps phones from reaching the receiver
// (inbound TCP on the signaling ports, inbound UDP for the media), and the fix
// that allows them with one administrator prompt. On Windows through
// PowerShell's firewall commands; on Linux through the active host firewall
// (firewalld or ufw) with the system's authorisation prompt (pkexec).
//
// Neither operation throws: a check that cannot run says "not blocked" (no
// false alarm), a fix that cannot run says "not fixed"; both log one line.
#pragma once

#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

namespace omvia::app {

struct FirewallOptions {
  // Linux: the folder holding ufw's configuration ("ufw/ufw.conf",
  // "ufw/user.rules", "default/ufw").
  QString etcRoot = QStringLiteral("/etc");
  // Linux: the system's range of ports for outgoing sockets, where WebRTC's
  // media sockets are bound.
  QString portRangeFile = QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range");
  // Linux: runs the fix as administrator; empty runs it as it is.
  QStringList elevate = {QStringLiteral("pkexec")};
  // Windows: the program the rules are for; empty: this program.
  QString programPath;
  std::chrono::milliseconds checkLimit{20000};
  // The fix waits for the user at the administrator prompt.
  std::chrono::milliseconds fixLimit{180000};
};

class Firewall {
 public:
  explicit Firewall(FirewallOptions options = {}) : options_(std::move(options)) {}

  QCoro::Task<bool> blocksPhones();
  QCoro::Task<bool> allowPhones();

  // Set by the last check or fix when the rule must be added by hand (the
  // firewall's rules cannot be read, or the fix could not run): the commands
  // to add it.
  const std::optional<QString>& manualRule() const { return manualRule_; }

 private:
  FirewallOptions options_;
  std::optional<QString> manualRule_;
};

}  // namespace omvia::app
