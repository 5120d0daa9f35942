// This computer's usable IPv4 addresses, ranked for the pairing code, and the
// link kind an address belongs to.
#pragma once

#include "feedwire/messages.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace feedwire {

struct LocalAddress {
  QString address;        // dotted IPv4 address
  QString interfaceName;  // the interface's name as the system reports it
  LinkTransport kind = LinkTransport::wifi;

  // "192.168.1.20 (wlan0, wifi)"
  QString toString() const;

  bool operator==(const LocalAddress&) const = default;
};

// One interface as the system lists it, with its IPv4 addresses.
struct InterfaceAddresses {
  QString name;
  QList<QString> ipv4;
};

// The link kind of an address, judged from the address and, when known, the
// name of the interface it belongs to. Never returns unknown.
LinkTransport classifyAddress(const QString& address, const QString& interfaceName = {});

// Drops virtual-machine, container, VPN and loopback interfaces, loopback and
// link-local addresses; classifies the rest and orders them best first:
// Wi-Fi on 192.168.x, other Wi-Fi, hotspot, then USB. Equal ranks keep the
// order of `interfaces`.
QList<LocalAddress> rankLocalAddresses(const QList<InterfaceAddresses>& interfaces);

// The system's interfaces through rankLocalAddresses.
QCoro::Task<QList<LocalAddress>> localIPv4Addresses();

}  // namespace feedwire
