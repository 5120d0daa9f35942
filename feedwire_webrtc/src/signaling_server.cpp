/*
 * Answers HTTP requests on one listening port and turns a "/ws" request into a phone's session. A
 * connection sits in readingHead_ until its head is complete, in upgrading_ during the WebSocket
 * handshake and in awaitingHello_ until a hello arrives; _check then decides between _reject and
 * _accept, which adds a SenderSession to sessions_. _makeRoomFor and _dropConnections work on
 * those three sets, so each step to the next stage must also detach the handlers the previous
 * stage attached.
 */
#include "signaling_server.h"

#include "signaling_server_connection.h"
#include "signaling_server_http.h"
#include "signaling_server_socket_ping.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <stdexcept>

namespace feedwire {
namespace {

// More than the longest WebSocket frame header (14 bytes).
constexpr qint64 kFrameHeadRoom = 64;

// The property that numbers connections in the order they arrived.
constexpr char kArrival[] = "omviaArrival";

// 12 base-36 characters from the system's secure random generator.
std::string makeSessionId() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id;
  // bounded(36) yields 0 to 35, exactly the indexes of kDigits, so the terminating null is never
  // picked.
  for (int i = 0; i < 12; ++i) id += kDigits[QRandomGenerator::system()->bounded(36)];
  return id;
}

QString reasonText(RejectReason reason) {
  const std::string_view name = nameOf(reason);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// Nothing is bound until start(). throttle_ can be built from options_ because the header declares
// options_ before it, and members initialise in declaration order.
SignalingServer::SignalingServer(Authorize authorize, QString id, QString name, SignalingServerOptions options,
                                 QObject* parent)
    : QObject(parent),
      authorize_(std::move(authorize)),
      id_(std::move(id)),
      name_(std::move(name)),
      options_(options),
      throttle_(options.badPin) {}

// Open sessions are not closed here: whoever holds them keeps them running.
SignalingServer::~SignalingServer() { _dropConnections(); }

QCoro::Task<quint16> SignalingServer::start() {
  // A call while already serving binds nothing new and returns the current port.
  if (tcp_) co_return port_;
  auto* tcp = new SignalingListener({options_.maxPendingOutputBytes, options_.timings.closeTimeout}, this);
  // The counter is an int so that a lastPort of 65535 still ends the loop; a quint16 would wrap to
  // 0 instead of passing it.
  for (int port = options_.firstPort; port <= options_.lastPort; ++port) {
    if (tcp->listen(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
      // Set only after a successful listen, so isServing() never reports a listener that failed to
      // bind.
      tcp_ = tcp;
      port_ = static_cast<quint16>(port);
      break;
    }
  }
  if (!tcp_) {
    delete tcp;
    throw std::runtime_error("No free port near " + std::to_string(options_.firstPort));
  }
  // This server never listens itself: _onRequestData passes it the connections that asked for
  // "/ws".
  upgrader_ = new QWebSocketServer(QStringLiteral("Omvia"), QWebSocketServer::NonSecureMode, this);
  upgrader_->setHandshakeTimeout(options_.timings.requestHeadTimeout);
  connect(upgrader_, &QWebSocketServer::newConnection, this, &SignalingServer::_onWebSocket);
  connect(tcp_, &QTcpServer::newConnection, this, &SignalingServer::_onTcpConnection);
  co_return port_;
}

QCoro::Task<> SignalingServer::stop() {
  // Iterates over a copy because the event loop runs during each await, and the closed handler set
  // in _accept erases entries from sessions_. The copied pointers also keep every session alive
  // until its close has finished.
  const auto open = sessions_;
  const std::optional<std::string> shutdown = "shutdown";
  for (const auto& entry : open) co_await entry.second->close(shutdown);
  sessions_.clear();
  _dropConnections();
}

// Each set is emptied by std::exchange before its sockets are touched, and disconnect(this) comes
// before abort(), because abort() can emit disconnected at once and those handlers modify the
// sets. With the handlers gone, deleteLater() has to be called here. A second call finds empty
// sets and null pointers and does nothing, so the destructor may follow stop().
void SignalingServer::_dropConnections() {
  for (QTcpSocket* socket : std::exchange(readingHead_, {})) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  for (QTcpSocket* socket : std::exchange(upgrading_, {})) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  for (QWebSocket* socket : std::exchange(awaitingHello_, {})) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  if (tcp_) {
    tcp_->close();
    tcp_->deleteLater();
    tcp_ = nullptr;
  }
  if (upgrader_) {
    upgrader_->disconnect(this);
    upgrader_->deleteLater();  // drops upgrades still in their handshake
    upgrader_ = nullptr;
  }
  port_ = 0;
}

Json SignalingServer::receiverInfo() const {
  // slotsFree counts entries in sessions_: with one session it is 4 - 1 = 3, and a closing session
  // holds its slot until its entry is erased.
  return Json{{"product", "Omvia"},
              {"v", kProtocolVersion},
              {"name", name_.toStdString()},
              {"id", id_.toStdString()},
              {"slotsFree", maxSlots - static_cast<int>(sessions_.size())}};
}

void SignalingServer::_onTcpConnection() {
  while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
    // Runs before the new socket joins readingHead_, so the newcomer cannot be chosen as the one
    // to drop.
    _makeRoomFor(socket->peerAddress());
    socket->setProperty(kArrival, ++arrivals_);
    readingHead_.insert(socket);
    // Nothing beyond a request head is buffered before the request is judged.
    socket->setReadBufferSize(http::kMaxHeadBytes + 4);
    // A child of the socket, so it dies with it. It has to be deleted when the connection is
    // upgraded, or it would abort a running session.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(options_.timings.requestHeadTimeout);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onRequestData(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      readingHead_.remove(socket);
      socket->deleteLater();
    });
    // Bytes that arrived before readyRead was connected would not be announced again, so look at
    // them now.
    _onRequestData(socket);
  }
}

// The first pass counts only connections from this address, the second counts all of them, and
// each drops at most one. With a per-address limit of 8 and 8 already waiting, the oldest goes, 7
// remain and the newcomer makes 8 again.
void SignalingServer::_makeRoomFor(const QHostAddress& address) {
  for (const bool sameAddress : {true, false}) {
    int waiting = 0;
    qint64 oldestArrival = 0;
    // Holds the abort as a function because the candidates are of two unrelated socket types. It
    // is called only after the sets have been walked, since aborting removes the socket from its
    // set.
    std::function<void()> dropOldest;
    auto visit = [&](const auto& connections) {
      for (auto* connection : connections) {
        if (sameAddress && connection->peerAddress() != address) continue;
        ++waiting;
        const qint64 arrival = connection->property(kArrival).toLongLong();
        if (!dropOldest || arrival < oldestArrival) {
          oldestArrival = arrival;
          dropOldest = [connection] { connection->abort(); };
        }
      }
    };
    visit(readingHead_);
    visit(upgrading_);
    visit(awaitingHello_);
    const int limit = sameAddress ? options_.maxWaitingPerAddress : options_.maxWaitingConnections;
    if (waiting >= limit && dropOldest) dropOldest();  // its disconnect handler forgets it
  }
}

void SignalingServer::_onRequestData(QTcpSocket* socket) {
  // Peeking leaves the bytes in place, so each call parses the head again from its start. The 4
  // bytes beyond kMaxHeadBytes matter: without them an endless head would never exceed the limit
  // and would stay incomplete until the deadline.
  const http::HeadResult result = http::parseRequestHead(socket->peek(http::kMaxHeadBytes + 4));
  switch (result.status) {
    case http::HeadStatus::incomplete:
      return;
    case http::HeadStatus::malformed:
      _respond(socket, socket->bytesAvailable() > http::kMaxHeadBytes
                           ? http::statusResponse(431, "Request Header Fields Too Large")
                           : http::statusResponse(400, "Bad Request"));
      return;
    case http::HeadStatus::complete:
      break;
  }
  const http::RequestHead& head = result.head;
  // Tested before the path, so a foreign origin gets 403 for every target, including "/info".
  if (head.origin && !options_.allowedOrigins.contains(QString::fromLatin1(*head.origin))) {
    // A web page, not a phone: it may not guess PINs nor read about the receiver.
    socket->read(head.length);
    _respond(socket, http::statusResponse(403, "Forbidden"));
  } else if (head.path == "/info" && head.method == "GET") {
    socket->read(head.length);
    _respond(socket, http::jsonResponse(QByteArray::fromStdString(dumpCompact(receiverInfo()))));
  } else if (head.path == "/ws" && head.isWebSocketUpgrade) {
    // The upgrader reads the head itself: it was only peeked at. The
    // connection must not stay a child of the listening server, which may
    // be destroyed while the phone's session goes on; _onWebSocket hands it
    // to its WebSocket. A connection whose upgrade fails is deleted here.
    readingHead_.remove(socket);
    // Removes the handlers from _onTcpConnection: further data belongs to the upgrader, and the
    // socket is no longer tracked in readingHead_.
    socket->disconnect(this);
    // Removes the request head deadline. The close deadline of a SignalingConnection is a member
    // without a parent, so it is not found here and stays in force.
    qDeleteAll(socket->findChildren<QTimer*>(Qt::FindDirectChildrenOnly));
    socket->setParent(nullptr);
    // Room for one whole frame of the largest message, which the WebSocket
    // needs before it reads it, and no more: a client sending faster than
    // its messages are handled waits in its own buffers, not in ours.
    socket->setReadBufferSize(options_.maxMessageBytes + kFrameHeadRoom);
    // Registered before the hand-over, because _adoptConnection searches this set for the
    // connection behind a finished WebSocket.
    upgrading_.insert(socket);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      if (upgrading_.remove(socket)) socket->deleteLater();
    });
    upgrader_->handleConnection(socket);
  } else {
    socket->read(head.length);
    _respond(socket, http::statusResponse(404, "Not Found"));
  }
}

// readyRead is disconnected so that later bytes cannot trigger a second response.
// disconnectFromHost() sends the pending output before closing; the disconnected handler then
// forgets and deletes the socket.
void SignalingServer::_respond(QTcpSocket* socket, const QByteArray& response) {
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  socket->write(response);
  socket->disconnectFromHost();
}

void SignalingServer::_onWebSocket() {
  while (upgrader_ && upgrader_->hasPendingConnections()) {
    QWebSocket* socket = upgrader_->nextPendingConnection();
    // Takes the socket from the upgrader, which would otherwise delete it along with itself.
    socket->setParent(this);
    _adoptConnection(socket);
    // Both limits are needed, since a message may be split over many frames that are each small
    // enough.
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options_.maxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxMessageBytes));
    new SocketPing(socket, options_.timings.protocolPingInterval);
    _awaitHello(socket);
  }
}

// Finds the TCP connection under a WebSocket by peer address and port, as QWebSocket does not
// expose it. Returning straight after the removal keeps the loop from using an invalidated
// iterator.
void SignalingServer::_adoptConnection(QWebSocket* socket) {
  for (QTcpSocket* connection : std::as_const(upgrading_)) {
    if (connection->peerPort() == socket->peerPort() && connection->peerAddress() == socket->peerAddress()) {
      upgrading_.remove(connection);
      // Keeps the original place in the queue; without the property the arrival would read as 0
      // and the socket would look like the oldest.
      socket->setProperty(kArrival, connection->property(kArrival));
      connection->disconnect(this);
      connection->setParent(socket);  // deleted with the WebSocket, after it has closed
      return;
    }
  }
}

void SignalingServer::_awaitHello(QWebSocket* socket) {
  awaitingHello_.insert(socket);
  auto* helloTimer = new QTimer(socket);
  // _onHelloFrame finds the timer by this name to delete it.
  helloTimer->setObjectName(QStringLiteral("helloTimer"));
  helloTimer->setSingleShot(true);
  connect(helloTimer, &QTimer::timeout, socket, [socket] {
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("hello timeout"));
  });
  helloTimer->start(options_.timings.helloTimeout);
  connect(socket, &QWebSocket::textMessageReceived, this,
          [this, socket](const QString& text) { _onHelloFrame(socket, text); });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    awaitingHello_.remove(socket);
    socket->deleteLater();
  });
}

void SignalingServer::_onHelloFrame(QWebSocket* socket, const QString& text) {
  std::optional<OmviaMessage> message;
  try {
    message = OmviaMessage::decode(text.toStdString());
  } catch (const DecodeError&) {
    return;  // dropped without a reply; only the hello timer ends such a socket
  }
  const HelloMessage* hello = message->as<HelloMessage>();
  if (!hello) return;

  // From here on the socket is either refused or handed to a session.
  awaitingHello_.remove(socket);
  // Ends hello handling, so a second hello cannot reach this method and the old disconnected
  // handler cannot delete a socket that now has another owner.
  socket->disconnect(this);
  delete socket->findChild<QTimer*>(QStringLiteral("helloTimer"), Qt::FindDirectChildrenOnly);

  const QString remoteAddress = socket->peerAddress().isNull() ? QString() : socket->peerAddress().toString();
  if (auto reason = _check(*hello, remoteAddress)) {
    _reject(socket, *hello, *reason);
  } else {
    _accept(socket, *hello, remoteAddress);
  }
}

// Returns nothing when the phone may enter. The version is judged first, so the admission rule
// sees only supported hellos, and capacity last, so an unadmitted phone hears badPin even when all
// slots are taken.
std::optional<RejectReason> SignalingServer::_check(const HelloMessage& hello, const QString& remoteAddress) {
  if (hello.v != kProtocolVersion) return RejectReason::versionMismatch;
  const auto now = BadPinThrottle::Clock::now();
  const bool guesses = !hello.pin.empty();
  const bool mayGuess = !guesses || throttle_.mayGuess(remoteAddress, now);
  bool admitted = false;
  try {
    if (mayGuess) {
      // Without an admission rule, every phone is refused.
      admitted = authorize_ && authorize_(hello);
    } else {
      // Guessing is held off: the PIN is not looked at, trust still counts.
      HelloMessage withoutPin = hello;
      withoutPin.pin.clear();
      admitted = authorize_ && authorize_(withoutPin);
    }
  } catch (...) {
    admitted = false;  // a failing admission rule refuses rather than ending the program
  }
  if (!admitted) {
    // Counts only PINs that were really judged; a hello sent during a block does not add to the
    // tally.
    if (guesses && mayGuess) throttle_.recordRefusal(remoteAddress, now);
    return RejectReason::badPin;
  }
  // A phone that already has an open session replaces it, so it gets in even when all 4 slots are
  // in use.
  for (const auto& [slot, session] : sessions_) {
    if (session->isOpen() && session->hello().deviceId == hello.deviceId) return std::nullopt;
  }
  if (static_cast<int>(sessions_.size()) < maxSlots) return std::nullopt;
  return RejectReason::busy;
}

void SignalingServer::_reject(QWebSocket* socket, const HelloMessage& hello, RejectReason reason) {
  connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  socket->sendTextMessage(QString::fromStdString(OmviaMessage(RejectMessage{reason}).encode()));
  socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reasonText(reason));
  // A socket that is already unconnected emits no further disconnected signal, so the handler
  // above would not delete it.
  if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
  emit onReject(hello, reason);
}

void SignalingServer::_accept(QWebSocket* socket, HelloMessage hello, const QString& remoteAddress) {
  std::optional<int> reusedSlot;
  const auto open = sessions_;
  const std::optional<std::string> replaced = "replaced";
  for (const auto& [slot, session] : open) {
    if (session->hello().deviceId != hello.deviceId) continue;
    // Erased before closing, so the slot is free at once for this phone's new session.
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second == session; });
    session->close(replaced);
    reusedSlot = slot;
  }
  int slot = 0;
  if (reusedSlot) {
    slot = *reusedSlot;
  } else {
    // Picks the lowest free slot: with 0 and 2 taken it gives 1. Without a reused slot, _check has
    // ensured at most 3 entries, so the result stays within 0 to 3.
    auto taken = [this](int candidate) {
      return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& entry) { return entry.first == candidate; });
    };
    while (taken(slot)) ++slot;
  }

  const std::string sessionId = makeSessionId();
  auto session = SenderSession::create(socket, std::move(hello), slot, remoteAddress, options_.timings);
  sessions_.emplace_back(slot, session);
  // Captures a raw pointer, as a shared one would make the session keep itself alive. Matching by
  // pointer and not by slot matters: a replaced session that reports closed late must not erase
  // its successor in the same slot.
  connect(session.get(), &SenderSession::closed, this, [this, raw = session.get()] {
    std::erase_if(sessions_, [raw](const auto& entry) { return entry.second.get() == raw; });
  });
  // The welcome goes out before the session starts and before listeners hear of it, so that it
  // precedes whatever they send.
  session->send(WelcomeMessage{sessionId, name_.toStdString(), slot});
  session->_start();
  emit onSession(session);
}

}  // namespace feedwire
