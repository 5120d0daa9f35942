// The TCP connections of the signaling server, made so that no client can
// wear the receiver down or lend its answers to a web page:
//
// - Output is bounded. A client that sends (WebSocket pings, "ping"
//   messages, requests) but never reads what comes back would make the
//   unsent replies pile up in memory without end; once more than
//   `maxPendingOutput` bytes wait to be sent, nothing more is queued and the
//   connection is aborted on the next turn of the event loop.
// - Closing is bounded. A close waits for unsent data to drain; a client
//   that does not read would hold it open for ever, so a connection still
//   closing after `closeTimeout` is aborted.
// - The HTTP response head carries no cross-origin (Access-Control-*)
//   headers: the WebSocket upgrade is answered by Qt's WebSocket server,
//   which would otherwise echo any page's Origin as allowed.
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace feedwire {

struct ConnectionLimits {
  qint64 maxPendingOutput = 256 * 1024;
  std::chrono::milliseconds closeTimeout{5'000};
};

class SignalingConnection : public QTcpSocket {
  Q_OBJECT

 public:
  SignalingConnection(ConnectionLimits limits, QObject* parent = nullptr);

  // True once the output bound was exceeded (the abort may still be pending).
  bool overflowed() const { return overflowed_; }

 protected:
  qint64 writeData(const char* data, qint64 size) override;

 private:
  qint64 _writeHead(const char* data, qint64 size);
  void _onStateChanged(QAbstractSocket::SocketState state);

  ConnectionLimits limits_;
  QByteArray head_;
  bool headDone_ = false;
  bool overflowed_ = false;
  QTimer closeDeadline_;
};

// A listening server whose connections are SignalingConnections.
class SignalingListener : public QTcpServer {
  Q_OBJECT

 public:
  SignalingListener(ConnectionLimits limits, QObject* parent = nullptr) : QTcpServer(parent), limits_(limits) {}

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  ConnectionLimits limits_;
};

}  // namespace feedwire
