/*
 * Reports how phones can reach the receiver and handles the console's firewall commands. The
 * status lines are built from the controller's current state on each call. The commands only start
 * their work: a fix runs as a coroutine that prints its own outcome later, so the reply to the
 * console says nothing about success.
 */
#include "headless_link.h"

#include <cstdio>

#include "background_task.h"
#include "receiver_controller.h"

namespace omvia_ui {

namespace {

// The coroutine keeps a reference across the await, so the controller must outlive it.
QCoro::Task<> fixAndSay(omvia::app::ReceiverController& controller) {
  const bool ok = co_await controller.fixFirewall();
  std::printf("%s\n", ok ? "omvia: firewall fixed: phones can connect over Wi-Fi"
                         : "omvia: firewall not fixed: permission was not granted");
  std::fflush(stdout);
}

}  // namespace

QStringList headlessLinkLines(const omvia::app::ReceiverController& controller) {
  QStringList lines;
  const auto& advertiser = controller.advertiser();
  lines << (advertiser.established()
                ? QStringLiteral("omvia: announced on the network as %1").arg(advertiser.announcedName())
                : QStringLiteral("omvia: not announced on the network (pair with the code)"));
  const omvia::app::AdbBridge* adb = controller.adb();
  // adb() may be null, and a bridge without a path to the tool counts as not found too; the device
  // count is read only after both checks.
  lines << (adb && adb->adbPath() ? QStringLiteral("omvia: USB ready: %1 Android device(s)").arg(adb->devices().size())
                                  : QStringLiteral("omvia: adb not found: USB for Android needs Android platform-tools"));
  lines << (controller.firewallBlocked()
                ? QStringLiteral("omvia: the firewall blocks phones; type \"firewall fix\" to allow them")
                : QStringLiteral("omvia: the firewall lets phones in"));
  return lines;
}

std::optional<QString> runHeadlessFirewallCommand(omvia::app::ReceiverController& controller, const QString& line) {
  // Collapsing runs of spaces first makes "firewall   fix" split into exactly two words.
  const QStringList words = line.simplified().split(QLatin1Char(' '));
  if (words.value(0) != QStringLiteral("firewall")) return std::nullopt;
  if (words.size() == 2 && words[1] == QStringLiteral("fix")) {
    omvia::app::guarded(fixAndSay(controller), "firewall fix");
    // An empty string means handled without error; nullopt would pass the line on to the other
    // handlers.
    return QString();
  }
  if (words.size() == 2 && words[1] == QStringLiteral("check")) {
    omvia::app::guarded(controller.checkFirewall(), "firewall check");
    return QString();
  }
  return QStringLiteral("firewall takes \"check\" or \"fix\"");
}

}  // namespace omvia_ui
