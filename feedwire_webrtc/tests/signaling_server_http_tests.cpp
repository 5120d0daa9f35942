/*
 * Feeds literal bytes to the two functions that read and rewrite HTTP heads, with no socket or
 * event loop involved. The first table drives the request parser through complete, unfinished and
 * malformed heads and checks the fields only for the complete ones. The second compares a response
 * head before and after the cross-origin headers are removed.
 */
#include "signaling_server_http.h"

#include <gtest/gtest.h>

namespace feedwire::http {
namespace {

TEST(RequestHead, ParsesPathMethodAndUpgrade) {
  struct Case {
    QByteArray text;
    HeadStatus status;
    QByteArray method;
    QByteArray path;
    bool upgrade;
  };
  // An upgrade needs GET and both headers, matched without regard to case. An unfinished head asks
  // for more bytes only while it is within the limit: the last entry exceeds kMaxHeadBytes without
  // an end and is malformed, not incomplete.
  const Case cases[] = {
      {"GET /info HTTP/1.1\r\nHost: x\r\n\r\n", HeadStatus::complete, "GET", "/info", false},
      {"GET /info?x=1#f HTTP/1.1\r\n\r\n", HeadStatus::complete, "GET", "/info", false},
      {"POST /info HTTP/1.1\r\nContent-Length: 0\r\n\r\n", HeadStatus::complete, "POST", "/info", false},
      {"GET /ws HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n\r\n", HeadStatus::complete,
       "GET", "/ws", true},
      {"GET /ws HTTP/1.1\r\nConnection: Upgrade\r\n\r\n", HeadStatus::complete, "GET", "/ws", false},
      {"POST /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: upgrade\r\n\r\n", HeadStatus::complete, "POST", "/ws",
       false},
      {"GET /info HTTP/1.1\r\nHost: x\r\n", HeadStatus::incomplete, "", "", false},
      {"garbage\r\n\r\n", HeadStatus::malformed, "", "", false},
      {"GET /info HTTP/1.1\r\nno colon here\r\n\r\n", HeadStatus::malformed, "", "", false},
      {"GET /x " + QByteArray(kMaxHeadBytes, 'a'), HeadStatus::malformed, "", "", false},
  };
  for (const Case& c : cases) {
    const HeadResult result = parseRequestHead(c.text);
    EXPECT_EQ(result.status, c.status) << c.text.left(60).toStdString();
    if (c.status != HeadStatus::complete) continue;
    EXPECT_EQ(result.head.method, c.method);
    EXPECT_EQ(result.head.path, c.path);
    EXPECT_EQ(result.head.isWebSocketUpgrade, c.upgrade) << c.text.toStdString();
    // Each complete sample ends with its blank line, so the head's length must equal the whole
    // text.
    EXPECT_EQ(result.head.length, c.text.size());
  }
}

TEST(ResponseHead, CrossOriginHeadersAreLeftOut) {
  struct Case {
    QByteArray head;
    QByteArray kept;
  };
  // Headers go by the start of their name in any case, so "X-Access-Control" stays. The blank line
  // at the end must survive.
  const Case cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nAccess-Control-Allow-Origin: https://evil\r\n"
       "access-control-allow-credentials: false\r\nDate: x\r\n\r\n",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nDate: x\r\n\r\n"},
      {"HTTP/1.1 101 OK\r\nAccess-Control-Allow-Origin: *\r\n\r\n", "HTTP/1.1 101 OK\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nX-Access-Control: kept\r\n\r\n", "HTTP/1.1 200 OK\r\nX-Access-Control: kept\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutCrossOriginHeaders(c.head), c.kept) << c.head.toStdString();
}

}  // namespace
}  // namespace feedwire::http
