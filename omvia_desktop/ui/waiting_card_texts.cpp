/*
 * Builds display strings only, with no check on the PIN or the address passed in.
 */
#include "waiting_card_texts.h"

namespace omvia_ui {

// Three characters or fewer leave a trailing space: "12" gives "12 ".
QString formatPin(const QString& pin) { return pin.left(3) + QLatin1Char(' ') + pin.mid(3); }

QString addressLine(const QString& address, int port, const QString& transportText) {
  return QStringLiteral("\u200e%1:%2\u200e  \u00b7  %3").arg(address).arg(port).arg(transportText);
}

}  // namespace omvia_ui
