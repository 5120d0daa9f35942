// The receiver's signaling server: one small HTTP server on the first free
// port from 47800 to 47820 (all IPv4 interfaces). GET "/info" returns the
// receiver's description as JSON; "/ws" upgrades to the WebSocket on which a
// phone says "hello", is admitted ("welcome" with a slot) or refused
// ("reject"), and then runs its SenderSession. Anything else gets 404.
//
// Use from the application's event loop:
//
//   SignalingServer server(authorize, id, name);
//   quint16 port = co_await server.start();        // throws when no port is free
//   QObject::connect(&server, &SignalingServer::onSession, ...);
//   QObject::connect(&server, &SignalingServer::onReject, ...);
//   ...
//   co_await server.stop();                          // says "shutdown" to every phone
//
// A server is started once and stopped once; build a new one to start again.
//
// Outside input is held to bounds: a request that carries a browser "Origin"
// is refused with 403 unless that origin is allowed (the phones send none),
// no response carries cross-origin headers, a client that does not read what
// it is sent is dropped once a bounded amount waits for it, every close is
// bounded in time, and PIN guessing is held off per address and overall
// without ever refusing a trusted phone.
#pragma once

#include "feedwire/messages.h"
#include "signaling_server_options.h"
#include "signaling_server_session.h"
#include "signaling_server_throttle.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace feedwire {

class SignalingServer : public QObject {
  Q_OBJECT

 public:
  // At most this many phones are connected at once.
  static constexpr int maxSlots = 4;

  // The admission rule: given a hello of the supported protocol version,
  // returns true to admit the phone. A refusal is answered with "badPin".
  using Authorize = std::function<bool(const HelloMessage& hello)>;

  // `id` and `name` are published in "/info"; `name` is sent in every welcome.
  SignalingServer(Authorize authorize, QString id, QString name, SignalingServerOptions options = {},
                  QObject* parent = nullptr);
  ~SignalingServer() override;

  // Binds the first free port of the range and serves; returns that port.
  // Throws std::runtime_error("No free port near 47800") when none is free.
  QCoro::Task<quint16> start();

  // Closes every session with reason "shutdown", one after another, then
  // drops every other open connection and stops listening.
  QCoro::Task<> stop();

  bool isServing() const { return tcp_ != nullptr; }
  // The bound port, 0 while not serving.
  quint16 port() const { return port_; }
  const QString& id() const { return id_; }
  const QString& name() const { return name_; }

  // Open sessions keyed by slot, in the order they were admitted.
  const std::vector<std::pair<int, std::shared_ptr<SenderSession>>>& sessions() const { return sessions_; }

  // Connections not yet in a session: reading their request, upgrading, or
  // waiting for their hello.
  int waitingConnections() const {
    return static_cast<int>(readingHead_.size() + upgrading_.size() + awaitingHello_.size());
  }

  // The JSON document served at "/info".
  Json receiverInfo() const;

 signals:
  // One event per admitted phone, emitted after its welcome was sent.
  void onSession(std::shared_ptr<feedwire::SenderSession> session);
  // One event per refused hello, emitted after the reject was sent.
  void onReject(const feedwire::HelloMessage& hello, feedwire::RejectReason reason);

 private:
  void _onTcpConnection();
  // When the connections waiting for their session are at their limit, from
  // `address` or from all addresses, the one that has waited longest is
  // dropped: a phone says hello within moments of connecting, so idle
  // connections cannot keep it out.
  void _makeRoomFor(const QHostAddress& address);
  void _onRequestData(QTcpSocket* socket);
  void _respond(QTcpSocket* socket, const QByteArray& response);
  void _onWebSocket();
  void _adoptConnection(QWebSocket* socket);
  void _awaitHello(QWebSocket* socket);
  void _onHelloFrame(QWebSocket* socket, const QString& text);
  std::optional<RejectReason> _check(const HelloMessage& hello, const QString& remoteAddress);
  void _reject(QWebSocket* socket, const HelloMessage& hello, RejectReason reason);
  void _accept(QWebSocket* socket, HelloMessage hello, const QString& remoteAddress);
  void _dropConnections();

  Authorize authorize_;
  QString id_;
  QString name_;
  SignalingServerOptions options_;
  BadPinThrottle throttle_;
  QTcpServer* tcp_ = nullptr;
  QWebSocketServer* upgrader_ = nullptr;
  quint16 port_ = 0;
  qint64 arrivals_ = 0;
  std::vector<std::pair<int, std::shared_ptr<SenderSession>>> sessions_;
  QSet<QTcpSocket*> readingHead_;
  QSet<QTcpSocket*> upgrading_;
  QSet<QWebSocket*> awaitingHello_;
};

}  // namespace feedwire
