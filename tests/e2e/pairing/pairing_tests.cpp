// Starts the real receiver without a display, reads the pairing line it prints
// and pairs with it the way a phone does.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include "receiver_process.h"

namespace {

using e2e::waitUntil;

// A phone's signaling client: sends one hello and returns the first reply.
QJsonObject hello(int port, const QString& pin, const QString& deviceId) {
  QWebSocket socket;
  QJsonObject reply;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (reply.isEmpty() && message["t"] != "ping") reply = message;
  });
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    const QJsonObject message{{"t", "hello"},         {"v", 1},         {"pin", pin},
                              {"deviceId", deviceId}, {"name", "E2E"}, {"platform", "android"},
                              {"caps", QJsonObject{}}, {"transport", "usb"}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  });
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
  waitUntil([&] { return !reply.isEmpty(); }, 10000);
  socket.close();
  waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
  return reply;
}

}  // namespace

TEST(WholeProgram, HeadlessReceiverPrintsPairingAndAdmitsThePhoneWithItsPin) {
  QTemporaryDir home;
  e2e::ReceiverProcess receiver(OMVIA_DESKTOP_PATH, home.path());
  const QUrl uri = receiver.pairingUri();
  ASSERT_TRUE(uri.isValid()) << receiver.output().toStdString();
  EXPECT_EQ(uri.scheme(), "omvia");
  const QUrlQuery query(uri);
  const QString pin = query.queryItemValue("pin");
  ASSERT_EQ(pin.size(), 6);
  EXPECT_FALSE(query.queryItemValue("id").isEmpty());
  const int port = uri.port();
  EXPECT_GE(port, 47800);
  EXPECT_LE(port, 47820);
  // The QR code follows the line, drawn with block characters.
  EXPECT_TRUE(waitUntil([&] { return receiver.output().contains(QChar(0x2588)); }));

  const QString wrong = pin == "000000" ? "111111" : "000000";
  const QJsonObject refused = hello(port, wrong, "phone-a");
  EXPECT_EQ(refused["t"], "reject");
  EXPECT_EQ(refused["reason"], "badPin");

  const QJsonObject welcome = hello(port, pin, "phone-a");
  EXPECT_EQ(welcome["t"], "welcome") << QJsonDocument(welcome).toJson().toStdString();
  EXPECT_EQ(welcome["slot"], 0);
  EXPECT_EQ(welcome["sessionId"].toString().size(), 12);

  // A second start only asks the first to raise its window and exits at once.
  e2e::ReceiverProcess second(OMVIA_DESKTOP_PATH, home.path());
  ASSERT_TRUE(second.process().waitForFinished(15000));
  EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process().exitCode(), 0);
  EXPECT_EQ(receiver.process().state(), QProcess::Running);

  // A termination signal shuts the receiver down in order.
  EXPECT_EQ(receiver.terminate(), 0);

  // The preferences persist: the same PIN, and the phone is trusted without it.
  e2e::ReceiverProcess again(OMVIA_DESKTOP_PATH, home.path());
  const QUrl uriAgain = again.pairingUri();
  ASSERT_TRUE(uriAgain.isValid());
  EXPECT_EQ(QUrlQuery(uriAgain).queryItemValue("pin"), pin);
  EXPECT_EQ(hello(uriAgain.port(), "", "phone-a")["t"], "welcome");
  EXPECT_EQ(hello(uriAgain.port(), "", "phone-b")["t"], "reject");
}
