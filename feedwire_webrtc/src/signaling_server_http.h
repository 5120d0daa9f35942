// The little HTTP the signaling server speaks before a WebSocket upgrade:
// reading a request head and writing the two plain responses.
#pragma once

#include <QByteArray>

#include <optional>

namespace feedwire::http {

// Longest request head accepted; a longer one is answered with 431.
inline constexpr qsizetype kMaxHeadBytes = 16 * 1024;

struct RequestHead {
  QByteArray method;
  QByteArray path;  // the target without query or fragment
  // The "Origin" header: browsers send it with every WebSocket and every
  // cross-origin request; the phone apps send none.
  std::optional<QByteArray> origin;
  bool isWebSocketUpgrade = false;
  qsizetype length = 0;  // bytes of the head including the blank line
};

enum class HeadStatus { incomplete, complete, malformed };

struct HeadResult {
  HeadStatus status = HeadStatus::incomplete;
  RequestHead head;
};

// Parses the bytes received so far.
HeadResult parseRequestHead(const QByteArray& received);

QByteArray jsonResponse(const QByteArray& body);
QByteArray statusResponse(int status, const QByteArray& reason);

// A response head (status line and header lines, each ending in CRLF, up to
// and including the blank line) without its Access-Control-* lines.
QByteArray withoutCrossOriginHeaders(const QByteArray& head);

}  // namespace feedwire::http
