#include "signaling_server_connection.h"

#include "signaling_server_http.h"

namespace feedwire {
namespace {

// A response head longer than this is not one this server writes; it passes unchanged.
constexpr qsizetype kMaxResponseHead = 16 * 1024;

}  // namespace

SignalingConnection::SignalingConnection(ConnectionLimits limits, QObject* parent)
    : QTcpSocket(parent), limits_(limits) {
  closeDeadline_.setSingleShot(true);
  closeDeadline_.setInterval(limits_.closeTimeout);
  connect(&closeDeadline_, &QTimer::timeout, this, &QAbstractSocket::abort);
  connect(this, &QAbstractSocket::stateChanged, this, &SignalingConnection::_onStateChanged);
}

qint64 SignalingConnection::writeData(const char* data, qint64 size) {
  if (overflowed_) return size;  // dropped: the connection is about to be aborted
  if (bytesToWrite() + size > limits_.maxPendingOutput) {
    overflowed_ = true;
    // Not here: the write may come from deep inside the WebSocket's own
    // frame handling, which must not see its socket vanish under it.
    QMetaObject::invokeMethod(this, &QAbstractSocket::abort, Qt::QueuedConnection);
    return size;
  }
  if (headDone_) return QTcpSocket::writeData(data, size);
  return _writeHead(data, size);
}

// The first bytes written are the HTTP response head: held until its blank
// line, then written without cross-origin headers, followed by what came after.
qint64 SignalingConnection::_writeHead(const char* data, qint64 size) {
  head_.append(data, static_cast<qsizetype>(size));
  const qsizetype end = head_.indexOf("\r\n\r\n");
  if (end < 0 && head_.size() <= kMaxResponseHead) return size;
  headDone_ = true;
  const QByteArray out = end < 0 ? head_ : http::withoutCrossOriginHeaders(head_.left(end + 4)) + head_.mid(end + 4);
  head_.clear();
  if (QTcpSocket::writeData(out.constData(), out.size()) < 0) return -1;
  return size;
}

void SignalingConnection::_onStateChanged(QAbstractSocket::SocketState state) {
  if (state == QAbstractSocket::ClosingState) {
    closeDeadline_.start();
  } else if (state == QAbstractSocket::UnconnectedState) {
    closeDeadline_.stop();
  }
}

void SignalingListener::incomingConnection(qintptr descriptor) {
  auto* connection = new SignalingConnection(limits_, this);
  if (!connection->setSocketDescriptor(descriptor)) {
    delete connection;
    return;
  }
  addPendingConnection(connection);
}

}  // namespace feedwire
