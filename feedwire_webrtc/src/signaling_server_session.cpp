/*
 * Carries one phone's signaling conversation: text frames are decoded, pings answered, pongs
 * folded into a smoothed round-trip time, and other messages emitted to listeners. Silence, a bye
 * from the peer and a lost link lead to the same close() that callers use. Three flags order the
 * ending: closing_ means it has begun, linkLost_ forbids writes, and closedFired_ means the closed
 * signal is out. The constructor only wires signals; keep-alive pings begin with _start().
 */
#include "signaling_server_session.h"

#include "net/local_addresses.h"

#include <QWebSocket>

#include <qcoro/qcorosignal.h>

namespace feedwire {

std::shared_ptr<SenderSession> SenderSession::create(QWebSocket* socket, HelloMessage hello, int slot,
                                                     QString remoteAddress, const SignalingTimings& timings) {
  return std::shared_ptr<SenderSession>(
      new SenderSession(socket, std::move(hello), slot, std::move(remoteAddress), timings),
      [](SenderSession* session) { session->deleteLater(); });
}

// transport_ is computed from the member remoteAddress_, because the parameter has been moved
// from, so remoteAddress_ must stay declared before transport_.
SenderSession::SenderSession(QWebSocket* socket, HelloMessage hello, int slot, QString remoteAddress,
                             const SignalingTimings& timings)
    : socket_(socket),
      hello_(std::move(hello)),
      slot_(slot),
      remoteAddress_(std::move(remoteAddress)),
      transport_(classifyAddress(remoteAddress_)),
      timings_(timings) {
  socket->setParent(this);
  stopwatch_.start();
  lastSeen_.start();
  keepAlive_.setInterval(timings_.keepAliveInterval);
  connect(&keepAlive_, &QTimer::timeout, this, &SenderSession::_onKeepAliveTick);
  connect(socket, &QWebSocket::textMessageReceived, this, &SenderSession::_onText);
  connect(socket, &QWebSocket::disconnected, this, [this] { _onLinkLost(); });
  // An error arrives while the socket still reports itself connected, though
  // its descriptor is already closed: nothing may be written to it any more.
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] { _onLinkLost(); });
}

// The signals are cut before abort(), whose disconnected signal would otherwise reach
// _onLinkLost() on a half-destroyed session.
SenderSession::~SenderSession() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
}

void SenderSession::send(const OmviaMessage& message) {
  if (!isOpen() || !socket_ || linkLost_) return;
  socket_->sendTextMessage(QString::fromStdString(message.encode()));
}

QCoro::Task<> SenderSession::close(std::optional<std::string> reason) {
  // Held across the awaits below so the session outlives its own close. When
  // nobody owns the session any more (its deletion is already queued), there
  // is nothing to wait for: drop the connection at once.
  auto self = weak_from_this().lock();
  if (!self) {
    _finishWithoutOwner();
    co_return;
  }
  if (closing_) {
    co_await waitClosed();
    co_return;
  }
  // Set before anything touches the socket: a disconnected signal raised by the calls below then
  // finds closing_ true in _closeDetached() and starts no second close.
  closing_ = true;
  keepAlive_.stop();

  if (socket_ && !linkLost_ && socket_->state() == QAbstractSocket::ConnectedState) {
    socket_->sendTextMessage(QString::fromStdString(OmviaMessage(ByeMessage{std::move(reason)}).encode()));
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
  }
  // An already unconnected socket would not signal again, so it is not waited for. After
  // closeTimeout the socket is aborted, if the QPointer shows that it still exists.
  if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
    QWebSocket* socket = socket_;
    const auto finished = co_await qCoro(socket, &QWebSocket::disconnected, timings_.closeTimeout);
    if (!finished && socket_) socket_->abort();
  }

  closedFired_ = true;
  emit closed();
}

QCoro::Task<> SenderSession::waitClosed() {
  auto self = weak_from_this().lock();
  if (self && !closedFired_) co_await qCoro(this, &SenderSession::closed);
}

void SenderSession::_finishWithoutOwner() {
  closing_ = true;
  keepAlive_.stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
  if (!closedFired_) {
    closedFired_ = true;
    emit closed();
  }
}

// linkLost_ has to be set first, so that close() skips the bye.
void SenderSession::_onLinkLost() {
  linkLost_ = true;
  _closeDetached(std::nullopt);
}

// The task is not awaited; the shared pointer held inside close() keeps the session alive until it
// ends.
void SenderSession::_closeDetached(std::optional<std::string> reason) {
  if (!closing_) close(std::move(reason));
}

void SenderSession::_start() { keepAlive_.start(); }

void SenderSession::_onText(const QString& text) {
  std::optional<OmviaMessage> message;
  try {
    message = OmviaMessage::decode(text.toStdString());
  } catch (const DecodeError&) {
    return;  // undecodable frames are dropped without a reply
  }
  _onFrame(*message);
}

// Each decoded frame counts as a sign of life, pongs included.
void SenderSession::_onFrame(const OmviaMessage& message) {
  if (closedFired_) return;
  lastSeen_.restart();
  if (const auto* ping = message.as<PingMessage>()) {
    send(PongMessage{ping->ts});
    return;
  }
  if (const auto* pong = message.as<PongMessage>()) {
    // The peer echoes our own stopwatch value, so the clocks need not agree. A ping stamped 1000
    // and answered at 1080 gives 80; with 50 stored, the result is 0.7 * 50 + 0.3 * 80 = 59.
    const double sample = static_cast<double>(stopwatch_.elapsed() - pong->ts);
    rttMs_ = rttMs_ ? 0.7 * *rttMs_ + 0.3 * sample : sample;
    return;
  }
  emit messages(message);
  if (message.is<ByeMessage>()) _closeDetached(std::nullopt);
}

void SenderSession::_onKeepAliveTick() {
  if (lastSeen_.elapsed() <= timings_.silenceLimit.count()) {
    send(PingMessage{stopwatch_.elapsed()});
  } else {
    _closeDetached("timeout");
  }
}

}  // namespace feedwire
