// Texts of the waiting card, shown while no phone is connected.
#pragma once

#include <QString>

namespace omvia_ui {

// "123456" → "123 456": the first three characters, a space and the rest.
QString formatPin(const QString& pin);

// "192.168.1.20:47800  ·  Wi‑Fi" for an address, its port and the transport's
// display text. The address and port sit between left-to-right marks so that
// they keep their order in right-to-left languages.
QString addressLine(const QString& address, int port, const QString& transportText);

}  // namespace omvia_ui
