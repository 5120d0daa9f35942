// Linux: the host firewall that is active, firewalld or ufw. The check reads
// it without privileges; the fix runs that firewall's own commands as
// administrator through pkexec, so the system shows its one authorisation
// prompt. With neither active, phones are not blocked and nothing runs.
#include <QFile>
#include <QStandardPaths>
#include <QtDebug>

#include "child_process.h"
#include "firewall.h"
#include "firewall_host_rules.h"

namespace omvia::app {

namespace {

std::optional<QString> readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

enum class HostFirewall { none, firewalld, ufw };

QCoro::Task<HostFirewall> activeFirewall(const FirewallOptions& options) {
  if (!QStandardPaths::findExecutable(QStringLiteral("firewall-cmd")).isEmpty()) {
    const QStringList arguments = {QStringLiteral("--state")};
    const auto state = co_await runChild(QStringLiteral("firewall-cmd"), arguments, options.checkLimit);
    if (state && state->exitCode == 0) co_return HostFirewall::firewalld;
  }
  const auto conf = readText(options.etcRoot + QStringLiteral("/ufw/ufw.conf"));
  if (conf && ufwEnabled(*conf)) co_return HostFirewall::ufw;
  co_return HostFirewall::none;
}

PortRange mediaPorts(const FirewallOptions& options) {
  return ephemeralPorts(readText(options.portRangeFile).value_or(QString()));
}

QString firewalldFix(PortRange udp) {
  const QString ports = firewalldPorts(kSignalingPorts, udp);
  return QStringLiteral("firewall-cmd %1 && firewall-cmd --permanent %1").arg(ports);
}

QString ufwFix(PortRange udp) {
  return QStringLiteral("ufw allow %1 && ufw allow %2").arg(ufwPorts(kSignalingPorts, "tcp"), ufwPorts(udp, "udp"));
}

QString byHand(const QString& commands) {
  QString text = commands;
  return QStringLiteral("sudo ") + text.replace(QStringLiteral("&& "), QStringLiteral("&& sudo "));
}

}  // namespace

QCoro::Task<bool> Firewall::blocksPhones() {
  manualRule_.reset();
  const PortRange udp = mediaPorts(options_);
  switch (co_await activeFirewall(options_)) {
    case HostFirewall::none:
      co_return false;
    case HostFirewall::firewalld: {
      const QStringList arguments = {QStringLiteral("--list-all")};
      const auto zone = co_await runChild(QStringLiteral("firewall-cmd"), arguments, options_.checkLimit);
      if (!zone || zone->exitCode != 0) {
        qDebug().noquote() << "omvia: firewall check failed: firewall-cmd --list-all did not answer";
        co_return false;
      }
      co_return !firewalldZoneAllows(QString::fromUtf8(zone->output), kSignalingPorts, udp);
    }
    case HostFirewall::ufw: {
      const auto defaults = readText(options_.etcRoot + QStringLiteral("/default/ufw"));
      if (defaults && ufwAcceptsByDefault(*defaults)) co_return false;
      const auto rules = readText(options_.etcRoot + QStringLiteral("/ufw/user.rules"));
      if (!rules) {
        // Only the administrator may read ufw's rules: say what to add
        // instead of raising a prompt at every start.
        manualRule_ = byHand(ufwFix(udp));
        co_return false;
      }
      co_return !ufwRulesAllow(*rules, kSignalingPorts, udp);
    }
  }
  co_return false;
}

QCoro::Task<bool> Firewall::allowPhones() {
  const PortRange udp = mediaPorts(options_);
  const HostFirewall firewall = co_await activeFirewall(options_);
  if (firewall == HostFirewall::none) co_return true;
  const QString commands = firewall == HostFirewall::firewalld ? firewalldFix(udp) : ufwFix(udp);
  QStringList command = options_.elevate;
  command << QStringLiteral("/bin/sh") << QStringLiteral("-c") << commands;
  const QString program = command.takeFirst();
  const auto result = co_await runChild(program, command, options_.fixLimit);
  if (!result || result->exitCode != 0) {
    // Declined at the prompt, no pkexec, or the firewall refused.
    qDebug().noquote() << "omvia: firewall fix failed:" << program
                       << (result ? QStringLiteral("exited with %1").arg(result->exitCode) : QStringLiteral("did not run"));
    manualRule_ = byHand(commands);
    co_return false;
  }
  const bool stillBlocked = co_await blocksPhones();
  // ufw's rules may be unreadable to this user: its own success is the answer.
  co_return !stillBlocked;
}

}  // namespace omvia::app
