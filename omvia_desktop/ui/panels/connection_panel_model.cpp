/*
 * Shows how phones reach this computer and carries out the panel's actions. build() gathers the
 * rows from the controller, the store and the optional facilities; onActivate() passes most
 * actions to the controller. The firewall and the computer name take two steps: a signal asks for
 * a dialog, and its answer comes back through fixFirewall() or rename(). Refreshes follow the
 * controller's changes and a finished firewall fix.
 */
#include "connection_panel_model.h"

#include <QPointer>
#include <cmath>

#include "background_task.h"
#include "feedwire/enum_names.h"
#include "receiver_controller.h"
#include "store.h"
#include "typed_name.h"

namespace omvia_ui {

namespace {

// The copy into a std::string supplies the terminating zero that this fromUtf8() call relies on.
// The result is used as translation key and, for addresses, as icon name.
QString name(auto value) { return QString::fromUtf8(std::string(feedwire::nameOf(value)).c_str()); }

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

}  // namespace

ConnectionPanelModel::ConnectionPanelModel(omvia::app::ReceiverController& controller, omvia::app::Store& store,
                                           LinkFacilities facilities, Translate translate, QObject* parent)
    : PanelModel(std::move(translate), parent),
      controller_(controller),
      store_(store),
      facilities_(std::move(facilities)) {
  // Only the controller is watched: a change made in the store alone does not refresh the rows by
  // itself.
  connect(&controller_, &omvia::app::ReceiverController::changed, this, &PanelModel::refresh);
  refresh();
}

QString ConnectionPanelModel::receiverName() const { return store_.receiverName(); }

QStringList ConnectionPanelModel::uniqueTrusted(const QStringList& trusted, const QMap<QString, QString>& names) {
  QStringList kept;
  QStringList seen;
  for (const QString& id : trusted) {
    // An id without a remembered name is compared and shown as itself. If ids "a1" and "b2" are
    // named "Phone" and "phone", both compare as "phone" and just "a1", the earlier one, is kept.
    const QString shown = names.value(id, id).toLower();
    if (seen.contains(shown)) continue;
    seen << shown;
    kept << id;
  }
  return kept;
}

std::vector<PanelSection> ConnectionPanelModel::build() const {
  std::vector<PanelSection> sections;
  const bool requirePin = store_.requirePin();

  PanelSection pairing;
  pairing.plain = true;
  pairing.rows << QVariantMap{{"kind", "qr"}, {"id", "qr"}, {"value", controller_.pairingUri()}};
  if (requirePin) {
    // Read only while a PIN is required. Three digits go before the gap and the rest after it, so
    // "123456" shows as "123 456".
    const QString pin = store_.pin();
    pairing.rows << QVariantMap{{"kind", "heading"},
                                {"id", "pin"},
                                // The digits keep their order in right-to-left languages.
                                {"title", t("pin") + "  " + QChar(0x2066) + pin.left(3) + " " + pin.mid(3) + QChar(0x2069)}};
  } else {
    pairing.rows << QVariantMap{{"kind", "heading"}, {"id", "pin"}, {"subtitle", t("pinOff")}};
  }
  sections.push_back(pairing);

  PanelSection connection{t("connection"), {}};
  // The function is tested before the call because calling an empty std::function throws; without
  // the facility the row is left out.
  if (facilities_.firewallBlocked && facilities_.firewallBlocked()) {
    connection.rows << tapRow("firewall", {t("firewallTitle"), t("firewallAllow"), "shield"});
  }
  connection.rows << tapRow("computerName", {t("computerName"), store_.receiverName(), "computer"});
  int index = 0;
  for (const auto& address : controller_.addresses()) {
    // The running number gives each address a row id of its own: "address0", "address1" and so on.
    connection.rows << infoRow(QStringLiteral("address%1").arg(index++),
                               {ltr(address.address + ":" + QString::number(controller_.port())),
                                t(name(address.kind)) + " · " + address.interfaceName, name(address.kind)});
  }
  connection.rows << tapRow("refresh", {t("refresh"), {}, "refresh"});
  connection.rows << switchRow("requirePin", t("requirePin"), requirePin, t("requirePinHint"));
  if (requirePin) connection.rows << tapRow("newPin", {t("newPin"), {}, "key"});
  connection.rows << infoRow("hotspot", {t("hotspot"), t("hotspotHint"), "hotspot"});
  sections.push_back(connection);

  PanelSection usb{t("usb"), {}};
  // A missing facility and a missing adb both end as nullopt and show "adbMissing". Zero devices
  // is a value, so it shows "usbReady" with a count of 0.
  const std::optional<int> devices = facilities_.usbDevices ? facilities_.usbDevices() : std::nullopt;
  if (devices) {
    usb.rows << infoRow("usbStatus", {t("usbReady", {{"count", *devices}}), {}, "usb"});
  } else {
    usb.rows << infoRow("usbStatus", {t("adbMissing"), {}, "usb_off"});
  }
  usb.rows << infoRow("usbHint", {t("usbHint")}) << infoRow("iosUsbHint", {t("iosUsbHint")});
  sections.push_back(usb);

  QStringList trusted = store_.trusted().values();
  // Sorting by id keeps the rows in one order from refresh to refresh and settles which of several
  // ids with the same name uniqueTrusted() keeps.
  trusted.sort();
  const auto names = store_.deviceNames();
  PanelSection saved{t("trustedDevices"), {}};
  for (const QString& id : uniqueTrusted(trusted, names)) {
    saved.rows << buttonRow("trusted:" + id, {names.value(id, id), {}, "phone"}, "forget:" + id, t("forget"), {});
  }
  sections.push_back(saved);

  PanelSection stats{t("stats"), {}};
  auto stat = [&](const QString& key, const QString& value) {
    stats.rows << infoRow("stat:" + key, {t(key), {}, {}, false, false, value});
  };
  // The link figures need an active phone; the pipeline figures below are listed with or without
  // one.
  if (const auto* slot = controller_.activeSlot()) {
    const auto& link = slot->stats();
    stat("transport", t(name(link.transport)));
    stat("latency", (link.rttMs ? QString::number(std::lround(*link.rttMs)) : QStringLiteral("–")) + " ms");
    // The rate arrives in kbit/s, so 2500 shows as "2.5 Mbps". An unknown rate shows as 0.0, while
    // an unknown latency or codec shows a dash.
    stat("bitrate", oneDecimal(link.bitrateKbps.value_or(0) / 1000.0) + " Mbps");
    stat("codec", link.codec ? QString::fromStdString(*link.codec) : QStringLiteral("–"));
  }
  const auto& pipeline = controller_.stats();
  stat("inputFps", oneDecimal(pipeline.inFps()));
  stat("outputFps", oneDecimal(pipeline.outFps()));
  stat("processing", oneDecimal(pipeline.processMs()) + " ms");
  stat("resolution", QString::number(pipeline.sourceWidth()) + " × " + QString::number(pipeline.sourceHeight()));
  sections.push_back(stats);
  return sections;
}

void ConnectionPanelModel::onActivate(const QString& id, const QVariant& value) {
  using omvia::app::guarded;
  // Nothing is changed yet for this id and the next; the signals only ask for the dialogs.
  if (id == "firewall") {
    emit firewallDialogRequested();
  } else if (id == "computerName") {
    emit renameRequested();
  } else if (id == "refresh") {
    guarded(controller_.refreshAddresses(), "refreshing the addresses");
  } else if (id == "requirePin") {
    guarded(controller_.setRequirePin(value.toBool()), "changing the PIN requirement");
  } else if (id == "newPin") {
    controller_.rotatePin();
  } else if (id.startsWith("forget:")) {
    // 7 is the length of "forget:"; what remains is the device id that build() put there.
    controller_.forgetDevice(id.mid(7));
  }
}

QString ConnectionPanelModel::cleanComputerName(const QString& typed) const {
  // rename() cleans through this same function, so what a dialog previews is what will be saved.
  return cleanName(typed, kComputerNameBytes);
}

void ConnectionPanelModel::rename(const QString& typed) {
  const QString cleaned = cleanComputerName(typed);
  // An unchanged name is skipped too, so confirming the dialog without an edit starts no rename.
  if (cleaned.isEmpty() || cleaned == store_.receiverName()) return;
  omvia::app::guarded(controller_.rename(cleaned), "renaming the computer");
}

// The invokable returns nothing, so the coroutine is handed to guarded() and runs on after this
// call returns.
void ConnectionPanelModel::fixFirewall() { omvia::app::guarded(_fixFirewall(), "fixing the firewall"); }

QCoro::Task<> ConnectionPanelModel::_fixFirewall() {
  if (!facilities_.fixFirewall) co_return;
  // The panel may be destroyed while the fix is awaited. The QPointer then reads null, and the
  // check after the co_await must stay ahead of any use of a member.
  QPointer<ConnectionPanelModel> self(this);
  const bool ok = co_await facilities_.fixFirewall();
  if (!self) co_return;
  emit firewallFixed(ok, t(ok ? "firewallFixed" : "firewallFailed"));
  // The outcome is announced first; the refresh then lets build() ask firewallBlocked() again, so
  // the firewall row goes once the block is gone.
  refresh();
}

}  // namespace omvia_ui
