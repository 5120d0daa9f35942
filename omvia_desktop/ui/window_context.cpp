/*
 * Wires one controller to a window. Following the language means one immediate update plus a
 * signal connection, while exposing the receiver fills the QML root context with objects that are
 * parented to the controller and read from it. The panels get the firewall and USB state through
 * callbacks, so each query sees the controller's current state. Context properties are looked up
 * by name, so the string literals here must match the names the QML uses.
 */
#include "window_context.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "control_bar_model.h"
#include "hud_model.h"
#include "icon_image_provider.h"
#include "notice_feed.h"
#include "omvia_strings.h"
#include "panel_models.h"
#include "qr_image_provider.h"
#include "receiver_controller.h"
#include "receiver_view_model.h"

namespace omvia_ui {

void followStoredLanguage(omvia::ui::OmviaStrings& strings, const omvia::app::ReceiverController& controller) {
  // Captures both objects by reference. An empty stored language is passed on as a null QString.
  auto follow = [&strings, &controller] { strings.setLanguage(controller.language().value_or(QString())); };
  // The signal reports only later changes, so the first value is applied by hand.
  follow();
  // With the strings object as context, Qt drops the connection when either object is destroyed,
  // so the captured references are not used afterwards.
  QObject::connect(&controller, &omvia::app::ReceiverController::changed, &strings, follow);
}

namespace {

// The panels learn about the firewall and the USB bridge from the controller.
LinkFacilities controllerLinkFacilities(omvia::app::ReceiverController& controller) {
  // The callbacks keep this bare pointer, so they must not be called once the controller is gone.
  omvia::app::ReceiverController* owner = &controller;
  LinkFacilities link;
  link.firewallBlocked = [owner] { return owner->firewallBlocked(); };
  link.fixFirewall = [owner] { return owner->fixFirewall(); };
  link.usbDevices = [owner]() -> std::optional<int> {
    const omvia::app::AdbBridge* adb = owner->adb();
    // No bridge or no adb path gives nullopt, which stays distinct from 0, a working bridge with
    // no device.
    if (adb == nullptr || !adb->adbPath()) return std::nullopt;
    return static_cast<int>(adb->devices().size());
  };
  return link;
}

}  // namespace

void exposeReceiver(QQmlEngine& qml, omvia::app::ReceiverController& controller, omvia::app::Store& store,
                    omvia::ui::OmviaStrings& strings) {
  // The engine takes ownership of image providers, so they need no parent.
  qml.addImageProvider(QStringLiteral("qr"), new QrImageProvider);
  qml.addImageProvider(QStringLiteral("icon"), new IconImageProvider);
  QQmlContext& context = *qml.rootContext();
  context.setContextProperty(QStringLiteral("strings"), &strings);
  // Setting a context property does not transfer ownership; the controller as QObject parent
  // deletes this model and the ones below.
  context.setContextProperty(QStringLiteral("receiver"), new ReceiverViewModel(controller, strings, &controller));
  context.setContextProperty(QStringLiteral("controlBar"), new ControlBarModel(controller, &controller));
  context.setContextProperty(QStringLiteral("hud"), new HudModel(controller, &controller));
  context.setContextProperty(QStringLiteral("noticeFeed"), new NoticeFeed(controller, strings, &controller));
  context.setContextProperty(QStringLiteral("panels"), new PanelModels(controller, store, strings,
                                                                      controllerLinkFacilities(controller),
                                                                      systemOpenUrl(), &controller));
}

}  // namespace omvia_ui
