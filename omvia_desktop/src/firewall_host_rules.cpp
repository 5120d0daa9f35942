/*
 * Decides from the text of firewalld listings and ufw files whether given TCP and UDP port ranges
 * are let in, and writes ranges in the notation of either tool. It works on strings handed in and
 * touches no file or process itself. The two rule readers turn text into protocol ranges through
 * parseRange(), then ask covers() once for TCP and once for UDP. Entries that cannot be parsed are
 * left out, which can only make the answer stricter.
 */
#include "firewall_host_rules.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace omvia::app {

namespace {

struct ProtocolRange {
  QString protocol;  // "tcp", "udp" or "any"
  PortRange range;
};

// Whether `ranges` of that protocol (or of any protocol) cover every port of `wanted`.
bool covers(QList<ProtocolRange> ranges, const QString& protocol, PortRange wanted) {
  ranges.removeIf([&](const ProtocolRange& r) { return r.protocol != protocol && r.protocol != "any"; });
  std::sort(ranges.begin(), ranges.end(),
            [](const ProtocolRange& a, const ProtocolRange& b) { return a.range.first < b.range.first; });
  // With 47800 to 47820 wanted and 47800-47810 and 47811-47830 open, this goes from 47800 to 47811
  // to 47831, which is past 47820, so the range is covered.
  int next = wanted.first;  // the first port not yet covered
  for (const ProtocolRange& r : ranges) {
    // The ranges are sorted by first port, so no later one can fill this gap.
    if (r.range.first > next) break;
    next = std::max(next, r.range.last + 1);
  }
  return next > wanted.last;
}

// "47800", "47800-47820" or "47800:47820".
std::optional<PortRange> parseRange(const QString& text) {
  const QStringList ends = text.split(QRegularExpression(QStringLiteral("[-:]")));
  bool okFirst = false, okLast = false;
  const int first = ends.value(0).toInt(&okFirst);
  const int last = ends.size() == 2 ? ends[1].toInt(&okLast) : first;
  // okLast is set only for a text of two parts, so it is tested only there; a single port gives a
  // range of one.
  if (!okFirst || (ends.size() == 2 && !okLast) || ends.size() > 2 || last < first) return std::nullopt;
  return PortRange{first, last};
}

QString valueOf(const QString& text, const QString& key) {
  // The key must begin its line, so a line commented out with # does not match; a missing key
  // gives an empty string.
  const QRegularExpression line(QStringLiteral("^\\s*%1\\s*[:=]\\s*\"?([^\"\\n]*)\"?\\s*$").arg(key),
                                QRegularExpression::MultilineOption);
  return line.match(text).captured(1).trimmed();
}

}  // namespace

PortRange ephemeralPorts(const QString& contents) {
  const QStringList parts = contents.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  bool okFirst = false, okLast = false;
  const int first = parts.value(0).toInt(&okFirst);
  const int last = parts.value(1).toInt(&okLast);
  // value() yields an empty string for a missing part, so short or empty contents end here too and
  // get the fallback range.
  if (parts.size() != 2 || !okFirst || !okLast || first < 1 || last > 65535 || last < first) return {32768, 60999};
  return {first, last};
}

bool firewalldZoneAllows(const QString& listing, PortRange tcp, PortRange udp) {
  if (valueOf(listing, QStringLiteral("target")).compare(QStringLiteral("ACCEPT"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  QList<ProtocolRange> ranges;
  for (const QString& entry : valueOf(listing, QStringLiteral("ports")).split(' ', Qt::SkipEmptyParts)) {
    const QString protocol = entry.section('/', 1);
    if (const auto range = parseRange(entry.section('/', 0, 0))) ranges.append({protocol, *range});
  }
  return covers(ranges, QStringLiteral("tcp"), tcp) && covers(ranges, QStringLiteral("udp"), udp);
}

bool ufwEnabled(const QString& ufwConf) {
  return valueOf(ufwConf, QStringLiteral("ENABLED")).compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

bool ufwAcceptsByDefault(const QString& defaults) {
  return valueOf(defaults, QStringLiteral("DEFAULT_INPUT_POLICY")).compare(QStringLiteral("ACCEPT"),
                                                                             Qt::CaseInsensitive) == 0;
}

bool ufwRulesAllow(const QString& userRules, PortRange tcp, PortRange udp) {
  // "### tuple ### allow tcp 47800:47820 0.0.0.0/0 any 0.0.0.0/0 in"
  // (action, protocol, destination ports, destination, source ports, source,
  // [application names], direction)
  QList<ProtocolRange> ranges;
  const QString marker = QStringLiteral("### tuple ###");
  for (const QString& line : userRules.split('\n')) {
    if (!line.startsWith(marker)) continue;
    const QStringList f = line.mid(marker.size()).split(' ', Qt::SkipEmptyParts);
    // The sample above splits into exactly seven fields; shorter lines are dropped before f[1] to
    // f[3] are read.
    if (f.size() < 7 || !f[0].startsWith(QStringLiteral("allow")) || !f.contains(QStringLiteral("in"))) continue;
    // A rule for one particular destination address does not count as open.
    if (f[3] != QStringLiteral("0.0.0.0/0") && f[3] != QStringLiteral("any")) continue;
    for (const QString& ports : f[2].split(',')) {
      if (ports == QStringLiteral("any")) {
        ranges.append({f[1], {1, 65535}});
      } else if (const auto range = parseRange(ports)) {
        ranges.append({f[1], *range});
      }
    }
  }
  return covers(ranges, QStringLiteral("tcp"), tcp) && covers(ranges, QStringLiteral("udp"), udp);
}

QString firewalldPorts(PortRange tcp, PortRange udp) {
  return QStringLiteral("--add-port=%1-%2/tcp --add-port=%3-%4/udp").arg(tcp.first).arg(tcp.last).arg(udp.first).arg(udp.last);
}

QString ufwPorts(PortRange range, const char* protocol) {
  // ufw separates the ends with a colon where firewalld uses a hyphen: 47800 to 47820 over tcp
  // gives 47800:47820/tcp.
  return QStringLiteral("%1:%2/%3").arg(range.first).arg(range.last).arg(QLatin1String(protocol));
}

}  // namespace omvia::app
