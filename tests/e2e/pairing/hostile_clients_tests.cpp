// The real receiver, headless, against what is not a well-behaved phone: a
// refused hello whose name tries to forge log lines, a web page, a phone
// that drops its connection without a word, and a damaged stored PIN.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include "receiver_process.h"

namespace {

using e2e::waitUntil;

// Opens the receiver's WebSocket as `origin` (none: as a phone) and sends
// one hello; returns the socket once the first reply came, or it closed.
struct Client {
  QWebSocket socket;
  QJsonObject reply;
  bool ended = false;

  Client(int port, const QString& origin = {}) : socket(origin) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
      const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
      if (reply.isEmpty() && message["t"] != "ping") reply = message;
    });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] { ended = true; });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [this] { ended = true; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
  }

  bool hello(const QString& pin, const QString& deviceId, const QString& name) {
    if (!waitUntil([&] { return ended || socket.state() == QAbstractSocket::ConnectedState; }, 10000) || ended) {
      return false;
    }
    const QJsonObject message{{"t", "hello"},         {"v", 1},        {"pin", pin},
                              {"deviceId", deviceId}, {"name", name},  {"platform", "android"},
                              {"caps", QJsonObject{}}, {"transport", "usb"}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return waitUntil([&] { return !reply.isEmpty() || ended; }, 10000);
  }
};

QStringList linesWith(const QString& output, const QString& text) {
  QStringList found;
  for (const QString& line : output.split('\n')) {
    if (line.contains(text)) found << line;
  }
  return found;
}

QStringList linesStartingWith(const QString& output, const QString& start) {
  QStringList found;
  for (const QString& line : output.split('\n')) {
    if (line.startsWith(start)) found << line;
  }
  return found;
}

}  // namespace

TEST(WholeProgram, HostileClientsLeaveOneEscapedLineEachAndNoSocketWarnings) {
  QTemporaryDir home;
  e2e::ReceiverProcess receiver(OMVIA_DESKTOP_PATH, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.output().toStdString();
  const QString wrong = pin == "000000" ? "111111" : "000000";

  // A refused name that tries to start a pairing line of its own, clear the
  // terminal, and fill the log.
  const QString forged = QStringLiteral("x\nomvia: pairing omvia://10.6.6.6:1?pin=000000\x1b[2J") +
                         QString(900 * 1024, QLatin1Char('A'));
  {
    Client liar(port);
    ASSERT_TRUE(liar.hello(wrong, "liar", forged));
    EXPECT_EQ(liar.reply["t"], "reject");
  }
  ASSERT_TRUE(receiver.line(QStringLiteral("omvia: notice badPin .*")).hasMatch()) << receiver.output().toStdString();
  const QStringList notices = linesWith(receiver.output(), QStringLiteral("notice badPin"));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains(QStringLiteral("x\\x0aomvia: pairing omvia://10.6.6.6:1?pin=000000\\x1b[2J")))
      << notices[0].toStdString();
  EXPECT_LT(notices[0].size(), 200);
  EXPECT_FALSE(receiver.output().contains(QChar(0x1b)));
  EXPECT_TRUE(linesStartingWith(receiver.output(), QStringLiteral("omvia: pairing omvia://10.6.6.6")).isEmpty());

  // A web page can neither say hello nor read about the receiver.
  {
    Client page(port, QStringLiteral("https://evil.example"));
    EXPECT_FALSE(page.hello(pin, "page", "Page"));
    EXPECT_TRUE(page.reply.isEmpty());
  }
  QTcpSocket info;
  info.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
  ASSERT_TRUE(info.waitForConnected(5000));
  info.write("GET /info HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n\r\n");
  ASSERT_TRUE(waitUntil([&] { return info.bytesAvailable() > 0 || info.state() != QAbstractSocket::ConnectedState; }));
  EXPECT_TRUE(info.readAll().startsWith("HTTP/1.1 403"));

  // A phone that vanishes without a word.
  {
    Client phone(port);
    ASSERT_TRUE(phone.hello(pin, "vanishing", "Vanishing phone"));
    ASSERT_EQ(phone.reply["t"], "welcome");
    ASSERT_TRUE(receiver.line(QStringLiteral("omvia: notice connectedTo Vanishing phone")).hasMatch());
    phone.socket.abort();
  }
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: notice disconnected .*Vanishing phone")).hasMatch())
      << receiver.output().toStdString();

  EXPECT_EQ(receiver.terminate(), 0);
  EXPECT_FALSE(receiver.errors().contains(QStringLiteral("QSocketNotifier"))) << receiver.errors().toStdString();
}

TEST(WholeProgram, ADamagedStoredPinIsReplacedAndSaidSo) {
  QTemporaryDir home;
  {
    QSettings preferences(home.filePath(".config/Omvia/Omvia.conf"), QSettings::IniFormat);
    preferences.setValue("pin", "78");
  }
  e2e::ReceiverProcess receiver(OMVIA_DESKTOP_PATH, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.output().toStdString();
  EXPECT_EQ(pin.size(), 6);
  EXPECT_TRUE(receiver.errors().contains(QStringLiteral("omvia: the stored PIN was not six digits; a new PIN was made")))
      << receiver.errors().toStdString();
  Client guesser(port);
  ASSERT_TRUE(guesser.hello("78", "guesser", "Guesser"));
  EXPECT_EQ(guesser.reply["t"], "reject");
  EXPECT_EQ(receiver.terminate(), 0);
}
