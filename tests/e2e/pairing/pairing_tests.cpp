// Starts the real receiver without a display, reads the pairing line it prints
// and pairs with it the way a phone does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <csignal>
#include <functional>

namespace {

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "e2e_pairing";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

bool waitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// One receiver process with its own home folder.
class Receiver {
 public:
  explicit Receiver(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_RUNTIME_DIR", home);
    process_.setProcessEnvironment(env);
    process_.setProgram(OMVIA_DESKTOP_PATH);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += QString::fromUtf8(process_.readAllStandardOutput()); });
  }
  ~Receiver() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  void start() { process_.start(); }
  QProcess& process() { return process_; }
  const QString& output() const { return output_; }

  // The URI of the last "omvia: pairing <uri>" line, once printed.
  QUrl pairingUri() {
    waitFor([this] { return output_.contains("omvia: pairing "); });
    const int at = output_.lastIndexOf("omvia: pairing ");
    if (at < 0) return {};
    const int end = output_.indexOf('\n', at);
    return QUrl(output_.mid(at + 15, end - at - 15).trimmed());
  }

 private:
  QProcess process_;
  QString output_;
};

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
  waitFor([&] { return !reply.isEmpty(); }, 10000);
  socket.close();
  waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
  return reply;
}

}  // namespace

TEST(WholeProgram, HeadlessReceiverPrintsPairingAndAdmitsThePhoneWithItsPin) {
  application();
  QTemporaryDir home;
  Receiver receiver(home.path());
  receiver.start();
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
  EXPECT_TRUE(waitFor([&] { return receiver.output().contains(QChar(0x2588)); }));

  const QString wrong = pin == "000000" ? "111111" : "000000";
  const QJsonObject refused = hello(port, wrong, "phone-a");
  EXPECT_EQ(refused["t"], "reject");
  EXPECT_EQ(refused["reason"], "badPin");

  const QJsonObject welcome = hello(port, pin, "phone-a");
  EXPECT_EQ(welcome["t"], "welcome") << QJsonDocument(welcome).toJson().toStdString();
  EXPECT_EQ(welcome["slot"], 0);
  EXPECT_EQ(welcome["sessionId"].toString().size(), 12);

  // A second start only asks the first to raise its window and exits at once.
  Receiver second(home.path());
  second.start();
  ASSERT_TRUE(second.process().waitForFinished(15000));
  EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process().exitCode(), 0);
  EXPECT_EQ(receiver.process().state(), QProcess::Running);

  // An interrupt shuts the receiver down in order.
  ::kill(static_cast<pid_t>(receiver.process().processId()), SIGTERM);
  ASSERT_TRUE(receiver.process().waitForFinished(15000));
  EXPECT_EQ(receiver.process().exitCode(), 0);

  // The preferences persist: the same PIN, and the phone is trusted without it.
  Receiver again(home.path());
  again.start();
  const QUrl uriAgain = again.pairingUri();
  ASSERT_TRUE(uriAgain.isValid());
  EXPECT_EQ(QUrlQuery(uriAgain).queryItemValue("pin"), pin);
  EXPECT_EQ(hello(uriAgain.port(), "", "phone-a")["t"], "welcome");
  EXPECT_EQ(hello(uriAgain.port(), "", "phone-b")["t"], "reject");
}
