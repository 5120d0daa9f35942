/*
 * One single-shot timer serves in turn as the gap before a ping and as the deadline for its pong;
 * awaitingPong_ tells which has run out.
 */
#include "signaling_server_socket_ping.h"

#include <QWebSocket>

namespace feedwire {

SocketPing::SocketPing(QWebSocket* socket, std::chrono::milliseconds interval) : QObject(socket), socket_(socket) {
  timer_.setSingleShot(true);
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &SocketPing::_onTimer);
  connect(socket, &QWebSocket::pong, this, &SocketPing::_onPong);
  connect(socket, &QWebSocket::disconnected, &timer_, &QTimer::stop);
  timer_.start();
}

void SocketPing::_onTimer() {
  if (socket_->state() != QAbstractSocket::ConnectedState) return;
  if (awaitingPong_) {
    socket_->close(QWebSocketProtocol::CloseCodeGoingAway);
    return;
  }
  awaitingPong_ = true;
  socket_->ping();
  timer_.start();
}

// Restarting the timer turns the running deadline into a full gap before the next ping.
void SocketPing::_onPong() {
  awaitingPong_ = false;
  timer_.start();
}

}  // namespace feedwire
