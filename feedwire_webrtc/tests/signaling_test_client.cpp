/*
 * Drives a server on loopback from a test, either over one raw TCP request or through a phone's
 * WebSocket. Progress depends on waitUntil running the event loop: socket signals fire inside it,
 * their handlers store messages or set flags, and the condition being waited on reads those. A
 * phone therefore needs open() to succeed before anything is sent.
 */
#include "signaling_test_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace feedwire::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop, even with a timeout of 0.
    if (clock.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    // Wakes the loop after 5 ms even if no socket event arrives, so the condition and the timeout
    // keep being checked.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  // The extra second keeps the timeout from firing before the requested time is up.
  waitUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

QByteArray httpExchange(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  QByteArray response;
  bool finished = false;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { response += socket.readAll(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, [&] { finished = true; });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { finished = true; });
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!waitUntil([&] { return finished || socket.state() == QAbstractSocket::ConnectedState; }) || finished) return {};
  socket.write(request);
  // The response counts as complete when the connection ends. If the server keeps it open, this
  // waits out the default 5000 ms and returns what has arrived.
  waitUntil([&] { return finished; });
  return response + socket.readAll();
}

TestPhone::TestPhone(quint16 port) : port_(port) {
  connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    OmviaMessage message = OmviaMessage::decode(text.toStdString());
    // The ping pointer refers into message, so the reply has to go out before message is moved
    // into received.
    if (const auto* ping = message.as<PingMessage>(); ping && answerPings) send(PongMessage{ping->ts + pongTsOffset});
    received.push_back(std::move(message));
  });
  connect(&socket, &QWebSocket::disconnected, this, [this] { closedByServer = true; });
}

bool TestPhone::open() {
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_)));
  return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
}

void TestPhone::sendText(const QString& text) { socket.sendTextMessage(text); }

void TestPhone::send(const OmviaMessage& message) { sendText(QString::fromStdString(message.encode())); }

void TestPhone::sendHello(const std::string& deviceId, const std::string& pin, int version) {
  send(HelloMessage{version, pin, deviceId, "Phone " + deviceId, SenderPlatform::android, std::nullopt, {}, "wifi"});
}

bool TestPhone::waitClosed(int timeoutMs) {
  return waitUntil([this] { return closedByServer; }, timeoutMs);
}

}  // namespace feedwire::testing
