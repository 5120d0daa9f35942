#include "waiting_card_texts.h"

#include <QHash>

namespace omvia_ui {

QString text(const QString& key) {
  static const QHash<QString, QString> english{
      {"appTagline", "Your phone, your webcam."},
      {"waitingTitle", "Connect a phone"},
      {"waitingBody", "Open Omvia on your phone and scan this code, or pick this computer from the list."},
      {"pin", "PIN"},
      {"pinOff", "No PIN needed"},
      {"address", "Address"},
      {"usbHint", "USB: enable USB debugging (Android) and keep the cable connected."},
      {"iosUsbHint", "iPhone over USB: turn on Personal Hotspot and connect the cable."},
      {"wifi", QStringLiteral("Wi\u2011Fi")},
      {"usb", "USB"},
      {"hotspot", "Hotspot"},
  };
  return english.value(key, key);
}

QString formatPin(const QString& pin) { return pin.left(3) + QLatin1Char(' ') + pin.mid(3); }

QString addressLine(const QString& address, int port, const QString& transport) {
  return QStringLiteral("%1:%2  \u00b7  %3").arg(address).arg(port).arg(text(transport));
}

}  // namespace omvia_ui
