// Tunables of the signaling server. The defaults are the production values;
// tests shorten the timings so they need not wait for real time-outs.
#pragma once

#include <QStringList>
#include <QtGlobal>

#include <chrono>

namespace feedwire {

struct SignalingTimings {
  // A WebSocket that sends no "hello" within this time is closed with 1008.
  std::chrono::milliseconds helloTimeout{10'000};
  // Period of the session's keep-alive tick, which sends a "ping" message.
  std::chrono::milliseconds keepAliveInterval{2'000};
  // A session silent for longer than this at a tick is closed with "timeout".
  std::chrono::milliseconds silenceLimit{8'000};
  // WebSocket-level ping period; a ping unanswered for as long again closes
  // the socket with status 1001.
  std::chrono::milliseconds protocolPingInterval{5'000};
  // A connection that has not sent a complete HTTP request head by then is dropped.
  std::chrono::milliseconds requestHeadTimeout{10'000};
  // How long any close (a session's, a refusal's, a time-out's) waits for the
  // connection to finish closing before it aborts the connection.
  std::chrono::milliseconds closeTimeout{5'000};
};

// Holding off PIN guesses: after `maxRefusals` refused PINs from one remote
// address within `window`, or `maxRefusalsOverall` from all addresses
// together, PINs from that address (or from everyone) go unchecked for
// `blockFor`: such a hello is judged as if it carried no PIN, so only a
// trusted phone is admitted. A hello without a PIN guesses nothing and is
// never counted.
struct BadPinPolicy {
  int maxRefusals = 5;
  int maxRefusalsOverall = 20;
  std::chrono::milliseconds window{60'000};
  std::chrono::milliseconds blockFor{60'000};
};

struct SignalingServerOptions {
  // Ports tried in order on all IPv4 interfaces; the first free one is used.
  quint16 firstPort = 47800;
  quint16 lastPort = 47820;
  // A text or binary message larger than this closes its socket with 1009.
  qint64 maxMessageBytes = 1 << 20;
  // A connection with more than this many bytes waiting to be sent (its
  // client does not read) is aborted.
  qint64 maxPendingOutputBytes = 256 * 1024;
  // Connections not yet in a session (reading the request, upgrading, waiting
  // for the hello) each hold buffers for a whole message; at these counts,
  // from one remote address or from all together, a new connection makes the
  // one that has waited longest go. Sessions do not count.
  int maxWaitingConnections = 32;
  int maxWaitingPerAddress = 8;
  // Web page origins allowed to connect. A request that carries an "Origin"
  // header (every browser's WebSocket does; the phone apps send none) is
  // refused with 403 unless its origin is listed, so a page the user merely
  // visits can neither guess PINs nor read "/info".
  QStringList allowedOrigins;
  SignalingTimings timings;
  BadPinPolicy badPin;
};

}  // namespace feedwire
