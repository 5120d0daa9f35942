// The controller's ways for phones to find and reach it besides the pairing
// code: the network announcement, the USB bridge and the firewall.
#include <QPointer>
#include <QtDebug>

#include "background_task.h"
#include "receiver_controller.h"

namespace omvia::app {

QCoro::Task<> ReceiverController::_advertise() {
  // The receiver works on without discovery: phones still pair by the code.
  try {
    co_await advertiser_->start(store_.receiverId(), store_.receiverName(), store_.requirePin(), port_);
  } catch (const std::exception& e) {
    qWarning().noquote() << "omvia: mDNS advertise failed:" << e.what();
  }
}

void ReceiverController::_startUsbBridge() {
  if (adb_ || !options_.usbBridge) return;
  adb_ = new AdbBridge(port_, this, *options_.usbBridge);
  connect(adb_, &AdbBridge::changed, this, &ReceiverController::changed);
  guarded(adb_->start(), "USB bridge");
}

QCoro::Task<> ReceiverController::checkFirewall() {
  const std::shared_ptr<Firewall> firewall = firewall_;
  QPointer<ReceiverController> self(this);
  const bool blocked = co_await firewall->blocksPhones();
  if (!self) co_return;  // the controller went while the firewall answered
  firewallBlocked_ = blocked;
  // A rule only the user can add is said once a run, not at every check.
  if (const auto& rule = firewall->manualRule(); rule && !firewallRuleShown_) {
    firewallRuleShown_ = true;
    _publish({QStringLiteral("firewallTitle"), {}, false, *rule});
  }
  emit changed();
}

QCoro::Task<bool> ReceiverController::fixFirewall() {
  const std::shared_ptr<Firewall> firewall = firewall_;
  QPointer<ReceiverController> self(this);
  const bool ok = co_await firewall->allowPhones();
  if (!self) co_return ok;
  firewallBlocked_ = !ok;
  if (const auto& rule = firewall->manualRule(); !ok && rule) {
    _publish({QStringLiteral("firewallTitle"), {}, true, *rule});
  }
  emit changed();
  co_return ok;
}

}  // namespace omvia::app
