/*
 * Collects the computer's IPv4 addresses, gives each a link kind and sorts them by preference.
 * localIPv4Addresses() only reads the system's interfaces; rankLocalAddresses() filters,
 * classifies and sorts the plain lists it is given, so its result depends on its input alone. The
 * kinds come from fixed address prefixes and fragments of interface names.
 */
#include "net/local_addresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace feedwire {
namespace {

// Matching is case-sensitive, so callers pass a lower-cased name and lower-case needles.
bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](const char* needle) { return text.contains(QLatin1String(needle)); });
}

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const char* prefix) { return text.startsWith(QLatin1String(prefix)); });
}

bool isIgnoredInterface(const QString& name) {
  return containsAny(name.toLower(), {"vethernet", "virtualbox", "vmware", "hyper-v", "wsl", "docker", "loopback",
                                      "tailscale", "zerotier"});
}

int rankOf(const LocalAddress& address) {
  switch (address.kind) {
    case LinkTransport::wifi:
      return address.address.startsWith(QLatin1String("192.168.")) ? 0 : 1;
    case LinkTransport::hotspot:
      return 2;
    default:
      // Of the kinds classifyAddress() returns, only usb gets here, so it sorts last.
      return 3;
  }
}

}  // namespace

QString LocalAddress::toString() const {
  // The arg() overload with several strings replaces all markers in one pass, so a "%1" inside an
  // interface name stays as it is.
  return QStringLiteral("%1 (%2, %3)").arg(address, interfaceName, QString::fromUtf8(nameOf(kind).data(), nameOf(kind).size()));
}

LinkTransport classifyAddress(const QString& address, const QString& interfaceName) {
  const QString name = interfaceName.toLower();
  if (address == QLatin1String("127.0.0.1") || address.startsWith(QLatin1String("192.168.42."))) {
    return LinkTransport::usb;
  }
  if (containsAny(name, {"rndis", "remote ndis", "apple mobile device", "usb"})) return LinkTransport::usb;
  if (startsWithAny(address, {"192.168.137.", "172.20.10.", "192.168.43.", "192.168.49."})) {
    return LinkTransport::hotspot;
  }
  // The asterisk is matched literally; contains() knows no wildcards here.
  if (name.contains(QLatin1String("local area connection*"))) return LinkTransport::hotspot;
  return LinkTransport::wifi;
}

QList<LocalAddress> rankLocalAddresses(const QList<InterfaceAddresses>& interfaces) {
  QList<LocalAddress> result;
  for (const InterfaceAddresses& interface : interfaces) {
    if (isIgnoredInterface(interface.name)) continue;
    for (const QString& address : interface.ipv4) {
      if (QHostAddress(address).isLoopback() || address.startsWith(QLatin1String("169.254."))) continue;
      result.append({address, interface.name, classifyAddress(address, interface.name)});
    }
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const LocalAddress& a, const LocalAddress& b) { return rankOf(a) < rankOf(b); });
  return result;
}

QCoro::Task<QList<LocalAddress>> localIPv4Addresses() {
  QList<InterfaceAddresses> interfaces;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    InterfaceAddresses entry{interface.humanReadableName(), {}};
    for (const QNetworkAddressEntry& address : interface.addressEntries()) {
      if (address.ip().protocol() == QAbstractSocket::IPv4Protocol) entry.ipv4.append(address.ip().toString());
    }
    // An interface without IPv4 addresses is passed on too; its empty list adds nothing to the
    // result.
    interfaces.append(std::move(entry));
  }
  co_return rankLocalAddresses(interfaces);
}

}  // namespace feedwire
