// One admitted phone's signaling session on its WebSocket.
#pragma once

#include "feedwire/messages.h"
#include "signaling_server_options.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

class QWebSocket;

namespace feedwire {

// Made by SignalingServer when it admits a hello and always held through a
// std::shared_ptr whose deleter defers deletion to the event loop, so a
// listener may drop its reference while handling a signal of the session.
// Everything runs on the thread of the event loop that owns the server.
class SenderSession : public QObject, public std::enable_shared_from_this<SenderSession> {
  Q_OBJECT

 public:
  ~SenderSession() override;

  // The hello that opened the session: the phone's identity, name and capabilities.
  const HelloMessage& hello() const { return hello_; }
  // The slot number 0..3, unique among open sessions.
  int slot() const { return slot_; }
  // Link kind derived from the phone's remote IPv4 address.
  LinkTransport transport() const { return transport_; }
  // The phone's remote IPv4 address as text, empty when unknown.
  const QString& remoteAddress() const { return remoteAddress_; }
  // Smoothed round-trip time of the keep-alive pings, none before the first pong.
  std::optional<double> rttMs() const { return rttMs_; }
  // True until `closed` has fired.
  bool isOpen() const { return !closedFired_; }

  // Sends one message as a text frame while the session is open; does nothing after.
  void send(const OmviaMessage& message);

  // Sends a "bye" with the reason (none when absent), closes the socket with
  // status 1000 and fires `closed`. Runs once: a second call waits for the first.
  // Never fails; errors while saying goodbye are swallowed.
  QCoro::Task<> close(std::optional<std::string> reason = std::nullopt);

  // Completes when `closed` has fired (at once when it already has).
  QCoro::Task<> waitClosed();

 signals:
  // Every decoded inbound message except "ping" and "pong", until the session closes.
  void messages(const feedwire::OmviaMessage& message);
  // Fires once, when the session has finished closing.
  void closed();

 private:
  friend class SignalingServer;

  static std::shared_ptr<SenderSession> create(QWebSocket* socket, HelloMessage hello, int slot,
                                               QString remoteAddress, const SignalingTimings& timings);
  SenderSession(QWebSocket* socket, HelloMessage hello, int slot, QString remoteAddress,
                const SignalingTimings& timings);

  // Starts the periodic keep-alive ping and the silence check.
  void _start();
  void _onText(const QString& text);
  void _onFrame(const OmviaMessage& message);
  void _onKeepAliveTick();
  void _closeDetached(std::optional<std::string> reason);
  // The connection ended or failed: nothing more is written, and the session closes.
  void _onLinkLost();
  void _finishWithoutOwner();

  QPointer<QWebSocket> socket_;
  HelloMessage hello_;
  int slot_;
  QString remoteAddress_;
  LinkTransport transport_;
  SignalingTimings timings_;
  QElapsedTimer stopwatch_;
  QElapsedTimer lastSeen_;
  QTimer keepAlive_;
  std::optional<double> rttMs_;
  bool closing_ = false;
  bool linkLost_ = false;
  bool closedFired_ = false;
};

}  // namespace feedwire
