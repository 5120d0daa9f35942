// A network namespace of the test process's own, with only loopback up, and
// packet loss applied to the RTP media crossing it (nftables, which the
// kernel has built in even where the netem queue discipline is missing).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace feedwire::testing {

// Moves the calling process into a new network namespace and brings its
// loopback up. Must run while the process has a single thread (before main);
// everything started later, browser included, shares the namespace. False
// with `error` set when the system does not allow it.
bool enterPrivateNetwork(QString* error);

// Drops a share of the UDP packets that carry RTP media (not STUN, DTLS or
// RTCP) in the private namespace.
class MediaPacketLoss {
 public:
  MediaPacketLoss();
  ~MediaPacketLoss();
  bool available() const { return error_.isEmpty(); }
  QString error() const { return error_; }
  // Drops `permille` of the media packets from now on (1000: every one) and,
  // when given, every packet of that RTP payload type.
  bool set(int permille, std::optional<int> everyOfPayloadType = std::nullopt);
  bool clear() { return set(0); }
  // Drops the next media packet of that RTP payload type, and no other.
  bool dropNext(int payloadType);
  // Media packets dropped so far.
  std::optional<uint64_t> dropped() const;

 private:
  bool replaceTable(const QStringList& drops);
  bool run(const QStringList& arguments, const QString& script, QString* output = nullptr) const;
  mutable QString error_;
};

}  // namespace feedwire::testing
