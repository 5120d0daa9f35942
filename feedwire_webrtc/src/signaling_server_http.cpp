/*
 * Judges a request head from the bytes received so far and builds or filters response heads. The
 * functions keep no state between calls, so the caller passes the whole input again as more
 * arrives, until the status is no longer incomplete. Header names and tokens are compared without
 * regard to case.
 */
#include "signaling_server_http.h"

#include <QList>

namespace feedwire::http {
namespace {

// True when the comma-separated header value holds `token`, ignoring case.
bool hasToken(const QByteArray& value, const QByteArray& token) {
  // "keep-alive, Upgrade" splits into "keep-alive" and " Upgrade"; trimming lets the second match
  // "upgrade".
  for (const QByteArray& part : value.split(',')) {
    if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

HeadResult parseRequestHead(const QByteArray& received) {
  const qsizetype end = received.indexOf("\r\n\r\n");
  // Without a blank line, more than 16384 bytes can no longer become an acceptable head, so
  // waiting ends here.
  if (end < 0) return {received.size() > kMaxHeadBytes ? HeadStatus::malformed : HeadStatus::incomplete, {}};
  if (end + 4 > kMaxHeadBytes) return {HeadStatus::malformed, {}};

  // Splitting at the line feed leaves a carriage return on the lines, which the trimming below
  // removes.
  const QList<QByteArray> lines = received.left(end).split('\n');
  const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/")) return {HeadStatus::malformed, {}};

  RequestHead head;
  head.method = requestLine[0];
  head.path = requestLine[1];
  // "/info?a#b" becomes "/info", so a query does not change the route.
  for (char c : {'?', '#'}) {
    const qsizetype at = head.path.indexOf(c);
    if (at >= 0) head.path.truncate(at);
  }
  head.length = end + 4;

  bool upgradeWebSocket = false;
  bool connectionUpgrade = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    // Refuses a line without a colon as well as one with nothing before it.
    if (colon <= 0) return {HeadStatus::malformed, {}};
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "upgrade") upgradeWebSocket = hasToken(value, "websocket");
    if (name == "connection") connectionUpgrade = hasToken(value, "upgrade");
    if (name == "origin") {
      if (head.origin) return {HeadStatus::malformed, {}};  // two origins: no single one to judge
      head.origin = value;
    }
  }
  head.isWebSocketUpgrade = head.method == "GET" && upgradeWebSocket && connectionUpgrade;
  return {HeadStatus::complete, head};
}

QByteArray jsonResponse(const QByteArray& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray statusResponse(int status, const QByteArray& reason) {
  return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Copies line by line, each with its CRLF, so the closing blank line survives and the result is
// still a complete head.
QByteArray withoutCrossOriginHeaders(const QByteArray& head) {
  QByteArray kept;
  kept.reserve(head.size());
  qsizetype at = 0;
  while (at < head.size()) {
    qsizetype next = head.indexOf("\r\n", at);
    // An unterminated last line runs to the end of the input, which also ends the loop.
    next = next < 0 ? head.size() : next + 2;
    const QByteArray line = head.mid(at, next - at);
    if (!line.trimmed().toLower().startsWith("access-control-")) kept += line;
    at = next;
  }
  return kept;
}

}  // namespace feedwire::http
