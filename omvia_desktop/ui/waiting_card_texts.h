// Texts of the waiting card, shown while no phone is connected.
#pragma once

#include <QString>

namespace omvia_ui {

// English texts by catalog key; the key itself when unknown.
QString text(const QString& key);

// "123456" → "123 456": the first three characters, a space and the rest.
QString formatPin(const QString& pin);

// "192.168.1.20:47800  ·  Wi‑Fi" for an address, its port and its transport name
// ("wifi", "usb", "hotspot").
QString addressLine(const QString& address, int port, const QString& transport);

}  // namespace omvia_ui
