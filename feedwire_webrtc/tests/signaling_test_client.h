// A phone for tests: a real QWebSocket client on loopback that records every
// message it receives and how its socket was closed. Every wait is bounded.
#pragma once

#include "feedwire/messages.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWebSocket>

#include <functional>
#include <optional>
#include <vector>

namespace feedwire::testing {

// Runs the event loop until `done` holds or `timeoutMs` has passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds.
void spin(int ms);

// Sends one raw HTTP request and returns the whole response ("" on failure).
QByteArray httpExchange(quint16 port, const QByteArray& request);

class TestPhone : public QObject {
 public:
  explicit TestPhone(quint16 port);

  bool open();  // connects and waits for the WebSocket to be up
  void sendText(const QString& text);
  void send(const OmviaMessage& message);
  void sendHello(const std::string& deviceId, const std::string& pin, int version = kProtocolVersion);

  // Waits for the first received message of kind M that was not yet taken.
  template <class M>
  std::optional<M> next(int timeoutMs = 5000) {
    std::optional<M> found;
    waitUntil([&] {
      for (std::size_t i = taken_; i < received.size(); ++i) {
        if (const M* message = received[i].template as<M>()) {
          found = *message;
          taken_ = i + 1;
          return true;
        }
      }
      return false;
    }, timeoutMs);
    return found;
  }
  template <class M>
  int count() const {
    int n = 0;
    for (const OmviaMessage& message : received) n += message.is<M>() ? 1 : 0;
    return n;
  }

  bool waitClosed(int timeoutMs = 5000);

  // When true, every "ping" message is answered with a "pong" carrying
  // ts + pongTsOffset (a negative offset makes the round trip look longer).
  bool answerPings = true;
  qint64 pongTsOffset = 0;

  QWebSocket socket;
  std::vector<OmviaMessage> received;
  bool closedByServer = false;

 private:
  quint16 port_;
  std::size_t taken_ = 0;
};

}  // namespace feedwire::testing
