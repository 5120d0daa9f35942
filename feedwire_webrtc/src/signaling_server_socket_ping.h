// WebSocket-level liveness: pings the peer every interval and closes the
// socket with status 1001 (going away) when a ping is still unanswered one
// interval later. Lives as a child of the socket it watches.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWebSocket;

namespace feedwire {

class SocketPing : public QObject {
  Q_OBJECT

 public:
  SocketPing(QWebSocket* socket, std::chrono::milliseconds interval);

 private:
  void _onTimer();
  void _onPong();

  QWebSocket* socket_;
  QTimer timer_;
  bool awaitingPong_ = false;
};

}  // namespace feedwire
