/*
 * Supplies the display's values, reading them at each call and keeping no copy. Apart from the
 * recording mark, which comes from the controller itself, the getters ask shownSlot() for the
 * phone, mostly through linkOf(), batteryOf() and chargingOf(), and leave the wording to
 * hud_texts.h. The controller's changed signal is passed on as the one notification for all
 * properties, so bindings read them again together.
 */
#include "hud_model.h"

#include "hud_texts.h"
#include "receiver_controller.h"
#include "shown_phone.h"

namespace omvia_ui {

namespace {
// Without a shown phone this gives a default LinkStats, so the getters need no null check.
feedwire::LinkStats linkOf(const omvia::app::ReceiverController& controller) {
  const auto* slot = shownSlot(controller);
  return slot ? slot->stats() : feedwire::LinkStats{};
}
// No phone, a phone without a state yet and a state without a battery level all end as nullopt.
std::optional<int> batteryOf(const omvia::app::ReceiverController& controller) {
  const auto* slot = shownSlot(controller);
  return slot && slot->state() ? slot->state()->battery : std::nullopt;
}
bool chargingOf(const omvia::app::ReceiverController& controller) {
  const auto* slot = shownSlot(controller);
  return slot && slot->state() && slot->state()->charging;
}
}  // namespace

HudModel::HudModel(omvia::app::ReceiverController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &HudModel::changed);
}

bool HudModel::recording() const { return controller_.recording(); }

QString HudModel::phoneName() const {
  const auto* slot = shownSlot(controller_);
  return slot ? slot->name() : QString();
}

QString HudModel::transportIcon() const {
  switch (linkOf(controller_).transport) {
    case feedwire::LinkTransport::usb: return QStringLiteral("bolt");
    case feedwire::LinkTransport::hotspot: return QStringLiteral("hotspot");
    default: return QStringLiteral("wifi");
  }
}

QString HudModel::latencyText() const {
  const auto link = linkOf(controller_);
  // The namespace is spelled out because the member of the same name hides the free function.
  return omvia_ui::latencyText(latencyMs(link.rttMs, link.fps));
}

QString HudModel::latencyLevel() const {
  const auto link = linkOf(controller_);
  return omvia_ui::latencyLevel(latencyMs(link.rttMs, link.fps));
}

QString HudModel::bitrateText() const { return omvia_ui::bitrateText(linkOf(controller_).bitrateKbps); }

QString HudModel::sizeText() const {
  const auto link = linkOf(controller_);
  return frameSizeText(link.width, link.height, link.fps);
}

bool HudModel::hasBattery() const { return batteryOf(controller_).has_value(); }

QString HudModel::batteryText() const {
  const auto level = batteryOf(controller_);
  return level ? QStringLiteral("%1%").arg(*level) : QString();
}

QString HudModel::batteryIcon() const {
  const auto level = batteryOf(controller_);
  // The level decides whether there is an icon; charging alone, with the level unknown, still
  // gives an empty name.
  return level ? omvia_ui::batteryIcon(*level, chargingOf(controller_)) : QString();
}

bool HudModel::batteryLow() const {
  const auto level = batteryOf(controller_);
  return level && omvia_ui::batteryLow(*level, chargingOf(controller_));
}

}  // namespace omvia_ui
