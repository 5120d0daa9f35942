// Reading Linux host firewalls: firewalld's zone listing and ufw's files, and
// whether they let phones in on the signaling ports (TCP) and the media ports
// (UDP).
#pragma once

#include <QString>

namespace omvia::app {

struct PortRange {
  int first = 0;
  int last = 0;
};

// The signaling server's ports.
inline constexpr PortRange kSignalingPorts{47800, 47820};

// The contents of ip_local_port_range ("32768\t60999"); Linux's default when
// it cannot be read.
PortRange ephemeralPorts(const QString& contents);

// `firewall-cmd --list-all` of the default zone: a zone that accepts
// everything, or whose ports cover both ranges.
bool firewalldZoneAllows(const QString& listing, PortRange tcp, PortRange udp);

// ufw.conf says the firewall is on.
bool ufwEnabled(const QString& ufwConf);
// /etc/default/ufw lets every inbound connection in.
bool ufwAcceptsByDefault(const QString& defaults);
// user.rules holds allow rules covering both ranges.
bool ufwRulesAllow(const QString& userRules, PortRange tcp, PortRange udp);

// "47800-47820/tcp" and the like, as firewall-cmd and ufw write port ranges.
QString firewalldPorts(PortRange tcp, PortRange udp);
QString ufwPorts(PortRange range, const char* protocol);

}  // namespace omvia::app
