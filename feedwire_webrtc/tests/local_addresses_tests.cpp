/*
 * Checks how local addresses are sorted into usb, hotspot and wifi, which of them are kept, and in
 * what order they are offered. The first tests use fixed tables; the last one asks the real
 * machine and holds the answer against the same classifier.
 */
#include "net/local_addresses.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>

#include <qcoro/qcorotask.h>

namespace feedwire {
namespace {

TEST(ClassifyAddress, FirstMatchingRuleWins) {
  struct Case {
    const char* address;
    const char* interfaceName;
    LinkTransport expected;
  };
  const Case cases[] = {
      {"127.0.0.1", "", LinkTransport::usb},
      {"192.168.42.129", "wlan0", LinkTransport::usb},
      {"10.0.0.9", "enx0 USB Ethernet", LinkTransport::usb},
      {"10.0.0.9", "Remote NDIS based Internet Sharing Device", LinkTransport::usb},
      {"172.20.10.2", "Apple Mobile Device Ethernet", LinkTransport::usb},
      {"172.20.10.3", "", LinkTransport::hotspot},
      {"192.168.137.1", "Wi-Fi", LinkTransport::hotspot},
      {"192.168.43.10", "", LinkTransport::hotspot},
      {"192.168.49.1", "", LinkTransport::hotspot},
      {"192.168.1.7", "Local Area Connection* 10", LinkTransport::hotspot},
      {"192.168.1.7", "", LinkTransport::wifi},
      {"10.0.0.5", "eth0", LinkTransport::wifi},
      {"", "", LinkTransport::wifi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyAddress(QString::fromUtf8(c.address), QString::fromUtf8(c.interfaceName)), c.expected)
        << c.address << " on " << c.interfaceName;
  }
}

TEST(RankLocalAddresses, FiltersAndOrdersBestFirst) {
  const QList<InterfaceAddresses> interfaces = {
      {"Mobile Hotspot", {"192.168.137.1"}},
      {"vEthernet (WSL)", {"172.28.16.1"}},
      {"docker0", {"172.17.0.1"}},
      {"Tailscale", {"100.64.0.3"}},
      {"lo", {"127.0.0.1"}},
      {"eth1", {"10.0.0.5", "169.254.3.4"}},
      {"usb0", {"192.168.42.20"}},
      {"wlan0", {"192.168.1.20", "192.168.1.21"}},
  };
  const QList<LocalAddress> expected = {
      {"192.168.1.20", "wlan0", LinkTransport::wifi},
      {"192.168.1.21", "wlan0", LinkTransport::wifi},
      {"10.0.0.5", "eth1", LinkTransport::wifi},
      {"192.168.137.1", "Mobile Hotspot", LinkTransport::hotspot},
      {"192.168.42.20", "usb0", LinkTransport::usb},
  };
  EXPECT_EQ(rankLocalAddresses(interfaces), expected);
  EXPECT_TRUE(rankLocalAddresses({}).isEmpty());
}

TEST(LocalAddress, TextFormNamesInterfaceAndKind) {
  EXPECT_EQ(LocalAddress({"192.168.1.20", "wlan0", LinkTransport::wifi}).toString(), "192.168.1.20 (wlan0, wifi)");
  EXPECT_EQ(LocalAddress({"192.168.137.1", "Local Area Connection* 2", LinkTransport::hotspot}).toString(),
            "192.168.137.1 (Local Area Connection* 2, hotspot)");
}

TEST(LocalIPv4Addresses, ListsOnlyUsableIPv4AddressesOfThisMachine) {
  int argc = 0;
  // waitFor spins an event loop, which needs the application object. The object keeps a reference
  // to argc, so argc has to outlive it.
  QCoreApplication app(argc, nullptr);
  const QList<LocalAddress> addresses = QCoro::waitFor(localIPv4Addresses());
  // An empty list passes, so the test also holds on a machine without a network.
  for (const LocalAddress& entry : addresses) {
    const QHostAddress address(entry.address);
    EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol) << entry.toString().toStdString();
    EXPECT_FALSE(address.isLoopback()) << entry.toString().toStdString();
    EXPECT_FALSE(entry.address.startsWith("169.254.")) << entry.toString().toStdString();
    EXPECT_EQ(entry.kind, classifyAddress(entry.address, entry.interfaceName));
  }
}

}  // namespace
}  // namespace feedwire
