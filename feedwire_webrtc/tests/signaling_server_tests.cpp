#include "signaling_server.h"
#include "signaling_test_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <memory>

namespace feedwire {
namespace {

using namespace std::chrono_literals;
using testing::TestPhone;
using testing::waitUntil;

constexpr char kPin[] = "482913";

class SignalingServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 0;
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, nullptr);
  }

  // Starts a server whose admission rule accepts kPin and counts its calls.
  quint16 startServer(SignalingServerOptions options = {}) {
    server_ = std::make_unique<SignalingServer>(
        [this](const HelloMessage& hello) {
          ++authorizeCalls_;
          return hello.pin == kPin;
        },
        "receiver-id", "Studio PC", options);
    QObject::connect(server_.get(), &SignalingServer::onSession,
                     [this](std::shared_ptr<SenderSession> session) { sessions_.push_back(session); });
    QObject::connect(server_.get(), &SignalingServer::onReject,
                     [this](const HelloMessage& hello, RejectReason reason) { rejects_.emplace_back(hello, reason); });
    port_ = QCoro::waitFor(server_->start());
    return port_;
  }

  void TearDown() override {
    phones_.clear();
    if (server_) QCoro::waitFor(server_->stop());
    sessions_.clear();
    server_.reset();
    // Deleting a session defers deleting its socket's connection: two rounds.
    for (int round = 0; round < 2; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Opens a phone and says hello; returns it after the first reply arrived.
  TestPhone& connectPhone(const std::string& deviceId, const std::string& pin = kPin) {
    phones_.push_back(std::make_unique<TestPhone>(port_));
    TestPhone& phone = *phones_.back();
    EXPECT_TRUE(phone.open());
    phone.sendHello(deviceId, pin);
    EXPECT_TRUE(waitUntil([&] { return !phone.received.empty(); }));
    return phone;
  }

  std::shared_ptr<SenderSession> sessionOf(const std::string& deviceId) {
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
      if ((*it)->hello().deviceId == deviceId) return *it;
    }
    return nullptr;
  }

  static inline QCoreApplication* app_ = nullptr;
  std::unique_ptr<SignalingServer> server_;
  quint16 port_ = 0;
  int authorizeCalls_ = 0;
  std::vector<std::shared_ptr<SenderSession>> sessions_;
  std::vector<std::pair<HelloMessage, RejectReason>> rejects_;
  std::vector<std::unique_ptr<TestPhone>> phones_;
};

TEST_F(SignalingServerTest, InfoDocumentAndNotFound) {
  startServer();
  const QByteArray info = testing::httpExchange(port_, "GET /info HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(info.startsWith("HTTP/1.1 200 OK\r\n")) << info.toStdString();
  EXPECT_TRUE(info.contains("Content-Type: application/json; charset=utf-8\r\n"));
  EXPECT_TRUE(info.endsWith(R"({"product":"Omvia","v":1,"name":"Studio PC","id":"receiver-id","slotsFree":4})"))
      << info.toStdString();

  connectPhone("a");
  EXPECT_TRUE(testing::httpExchange(port_, "GET /info?probe HTTP/1.1\r\n\r\n").endsWith(R"("slotsFree":3})"));

  struct Case {
    QByteArray request;
    QByteArray statusLine;
  };
  const Case cases[] = {
      {"POST /info HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"GET /other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /" + QByteArray(20000, 'x'), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  for (const Case& c : cases) {
    const QByteArray response = testing::httpExchange(port_, c.request);
    EXPECT_TRUE(response.startsWith(c.statusLine)) << c.request.left(40).toStdString() << " -> "
                                                   << response.toStdString();
    EXPECT_TRUE(response.endsWith("\r\n\r\n"));  // empty body
  }
}

TEST_F(SignalingServerTest, AdmittedPhoneGetsWelcomeAndASessionCarryingItsMessages) {
  startServer();
  TestPhone& phone = connectPhone("pixel");
  auto welcome = phone.next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 0);
  EXPECT_EQ(welcome->receiverName, "Studio PC");
  EXPECT_EQ(welcome->sessionId.size(), 12u);
  EXPECT_EQ(welcome->sessionId.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);

  ASSERT_EQ(sessions_.size(), 1u);
  auto session = sessions_[0];
  EXPECT_EQ(session->hello().deviceId, "pixel");
  EXPECT_EQ(session->slot(), 0);
  EXPECT_EQ(session->remoteAddress(), "127.0.0.1");
  EXPECT_EQ(session->transport(), LinkTransport::usb);
  EXPECT_TRUE(session->isOpen());

  std::vector<OmviaMessage> published;
  QObject::connect(session.get(), &SenderSession::messages,
                   [&](const OmviaMessage& message) { published.push_back(message); });
  phone.send(OfferMessage{"v=0"});
  phone.sendText("{not json");
  phone.socket.sendBinaryMessage("binary");
  phone.send(IceMessage{"candidate:1", "0", 0});
  ASSERT_TRUE(waitUntil([&] { return published.size() == 2; }));
  EXPECT_EQ(published[0], OmviaMessage(OfferMessage{"v=0"}));
  EXPECT_EQ(published[1], OmviaMessage(IceMessage{"candidate:1", "0", 0}));

  session->send(AnswerMessage{"v=0 answer"});
  auto answer = phone.next<AnswerMessage>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sdp, "v=0 answer");
}

TEST_F(SignalingServerTest, RefusedHellosGetRejectThenClose1008) {
  startServer();
  struct Case {
    int version;
    const char* pin;
    RejectReason reason;
    int authorizeCalls;
  };
  const Case cases[] = {
      {1, "000000", RejectReason::badPin, 1},
      {1, "", RejectReason::badPin, 1},
      {2, kPin, RejectReason::versionMismatch, 0},
      {0, kPin, RejectReason::versionMismatch, 0},
  };
  for (const Case& c : cases) {
    authorizeCalls_ = 0;
    rejects_.clear();
    TestPhone phone(port_);
    ASSERT_TRUE(phone.open());
    phone.sendHello("phone", c.pin, c.version);
    auto reject = phone.next<RejectMessage>();
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->reason, c.reason);
    ASSERT_TRUE(phone.waitClosed());
    EXPECT_EQ(phone.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(phone.socket.closeReason().toStdString(), nameOf(c.reason));
    ASSERT_EQ(rejects_.size(), 1u);
    EXPECT_EQ(rejects_[0].first.name, "Phone phone");
    EXPECT_EQ(rejects_[0].second, c.reason);
    EXPECT_EQ(authorizeCalls_, c.authorizeCalls);
  }
  EXPECT_TRUE(sessions_.empty());
}

TEST_F(SignalingServerTest, FifthPhoneIsBusyButAReconnectReplacesItsOldSession) {
  startServer();
  for (const char* id : {"a", "b", "c", "d"}) ASSERT_TRUE(connectPhone(id).next<WelcomeMessage>());

  TestPhone& fifth = connectPhone("e");
  auto busy = fifth.next<RejectMessage>();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->reason, RejectReason::busy);
  ASSERT_TRUE(fifth.waitClosed());
  EXPECT_EQ(fifth.socket.closeReason(), "busy");

  auto oldSession = sessionOf("c");
  bool oldClosed = false;
  QObject::connect(oldSession.get(), &SenderSession::closed, [&] { oldClosed = true; });
  TestPhone& oldPhone = *phones_[2];
  TestPhone& again = connectPhone("c");
  auto welcome = again.next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 2);

  auto bye = oldPhone.next<ByeMessage>();
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->reason, "replaced");
  ASSERT_TRUE(oldPhone.waitClosed());
  EXPECT_EQ(oldPhone.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
  ASSERT_TRUE(waitUntil([&] { return oldClosed; }));
  EXPECT_FALSE(oldSession->isOpen());

  // The closed old session must not free the slot its successor now holds.
  ASSERT_EQ(server_->sessions().size(), 4u);
  EXPECT_EQ(sessionOf("c")->slot(), 2);
  EXPECT_TRUE(sessionOf("c")->isOpen());
  TestPhone& sixth = connectPhone("f");
  EXPECT_TRUE(sixth.next<RejectMessage>());
}

TEST_F(SignalingServerTest, FreedSlotsAreReusedFromTheLowest) {
  startServer();
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(connectPhone(id).next<WelcomeMessage>());
  phones_[0]->send(ByeMessage{});
  phones_[1]->send(ByeMessage{"leaving"});
  ASSERT_TRUE(waitUntil([&] { return server_->sessions().size() == 1; }));

  auto welcome = connectPhone("d").next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 0);
  welcome = connectPhone("e").next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 1);
  welcome = connectPhone("f").next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 3);
}

TEST_F(SignalingServerTest, ByeFromThePhoneIsPublishedThenTheSessionCloses) {
  startServer();
  TestPhone& phone = connectPhone("a");
  auto session = sessions_.at(0);
  std::vector<std::string> events;
  QObject::connect(session.get(), &SenderSession::messages,
                   [&](const OmviaMessage& message) { events.push_back(message.type()); });
  QObject::connect(session.get(), &SenderSession::closed, [&] { events.push_back("closed"); });
  phone.send(ByeMessage{"user"});
  ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"bye", "closed"}));
  EXPECT_TRUE(phone.waitClosed());
  EXPECT_TRUE(server_->sessions().empty());
  // Sending after the close does nothing.
  session->send(PingMessage{1});
  testing::spin(20);
  EXPECT_EQ(phone.count<PingMessage>(), 0);
}

TEST_F(SignalingServerTest, ClosingTwiceSaysByeOnce) {
  startServer();
  TestPhone& phone = connectPhone("a");
  auto session = sessions_.at(0);
  int closedCount = 0;
  QObject::connect(session.get(), &SenderSession::closed, [&] { ++closedCount; });
  const std::optional<std::string> kicked = "kicked";
  auto first = session->close(kicked);
  auto second = session->close(std::nullopt);
  QCoro::waitFor(second);
  EXPECT_FALSE(session->isOpen());
  QCoro::waitFor(first);
  ASSERT_TRUE(phone.waitClosed());
  testing::spin(20);
  EXPECT_EQ(phone.count<ByeMessage>(), 1);
  EXPECT_EQ(phone.next<ByeMessage>()->reason, "kicked");
  EXPECT_EQ(closedCount, 1);
}

TEST_F(SignalingServerTest, PingsAreAnsweredAndPongsSmoothTheRoundTrip) {
  SignalingServerOptions options;
  options.timings.keepAliveInterval = 40ms;
  startServer(options);
  TestPhone& phone = connectPhone("a");
  auto session = sessions_.at(0);
  std::vector<std::string> published;
  QObject::connect(session.get(), &SenderSession::messages,
                   [&](const OmviaMessage& message) { published.push_back(message.type()); });

  phone.send(PingMessage{42});
  auto pong = phone.next<PongMessage>();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->ts, 42);

  // Pongs stamped 1000 ms early look like a 1000 ms round trip.
  EXPECT_FALSE(session->rttMs());
  phone.pongTsOffset = -1000;
  ASSERT_TRUE(waitUntil([&] { return session->rttMs().has_value(); }));
  EXPECT_GE(*session->rttMs(), 1000.0);
  EXPECT_LT(*session->rttMs(), 1500.0);
  // Honest pongs pull the average down by 30 % of the gap per sample.
  const double before = *session->rttMs();
  phone.pongTsOffset = 0;
  ASSERT_TRUE(waitUntil([&] { return *session->rttMs() < 0.75 * before; }));
  EXPECT_GT(*session->rttMs(), 0.0);
  const int pings = phone.count<PingMessage>();
  EXPECT_GE(pings, 2);
  EXPECT_TRUE(published.empty());
}

TEST_F(SignalingServerTest, SilentPhoneIsClosedWithTimeout) {
  SignalingServerOptions options;
  options.timings.keepAliveInterval = 30ms;
  options.timings.silenceLimit = 400ms;
  startServer(options);
  TestPhone& quiet = connectPhone("quiet");
  TestPhone& lively = connectPhone("lively");
  quiet.answerPings = false;
  auto session = sessionOf("quiet");

  ASSERT_TRUE(quiet.waitClosed());
  EXPECT_GE(quiet.count<PingMessage>(), 3);
  auto bye = quiet.next<ByeMessage>();
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->reason, "timeout");
  EXPECT_EQ(quiet.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
  EXPECT_FALSE(session->isOpen());
  // The phone that answers stays connected.
  EXPECT_FALSE(lively.closedByServer);
  EXPECT_TRUE(sessionOf("lively")->isOpen());
}

TEST_F(SignalingServerTest, SocketWithoutHelloIsClosedWithHelloTimeout) {
  SignalingServerOptions options;
  options.timings.helloTimeout = 250ms;
  startServer(options);
  TestPhone phone(port_);
  ASSERT_TRUE(phone.open());
  phone.send(PingMessage{1});
  phone.send(OfferMessage{"early"});
  phone.sendText("[]");
  phone.sendText(R"({"t":"hello","v":"one"})");
  phone.socket.sendBinaryMessage(QByteArray(10, '\0'));
  ASSERT_TRUE(phone.waitClosed());
  EXPECT_EQ(phone.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
  EXPECT_EQ(phone.socket.closeReason(), "hello timeout");
  EXPECT_TRUE(phone.received.empty());
  EXPECT_TRUE(rejects_.empty());
  EXPECT_EQ(authorizeCalls_, 0);
}

TEST_F(SignalingServerTest, GarbageBeforeTheHelloIsIgnored) {
  startServer();
  TestPhone phone(port_);
  ASSERT_TRUE(phone.open());
  phone.sendText("\xff\xfe garbage");
  phone.sendText(R"({"t":7})");
  phone.send(AnswerMessage{"too early"});
  phone.sendHello("a", kPin);
  ASSERT_TRUE(phone.next<WelcomeMessage>());
  EXPECT_EQ(phone.received.size(), 1u);
}

TEST_F(SignalingServerTest, StopSaysShutdownToEveryPhoneAndStopsListening) {
  startServer();
  TestPhone& a = connectPhone("a");
  TestPhone& b = connectPhone("b");
  QCoro::waitFor(server_->stop());
  EXPECT_TRUE(server_->sessions().empty());
  EXPECT_FALSE(server_->isServing());
  for (TestPhone* phone : {&a, &b}) {
    auto bye = phone->next<ByeMessage>();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->reason, "shutdown");
    EXPECT_TRUE(phone->waitClosed());
  }
  for (auto& session : sessions_) EXPECT_FALSE(session->isOpen());
  EXPECT_EQ(testing::httpExchange(port_, "GET /info HTTP/1.1\r\n\r\n"), QByteArray());
}

TEST_F(SignalingServerTest, TakenPortsAreSkipped) {
  QTcpServer occupier;
  const bool occupied = occupier.listen(QHostAddress::AnyIPv4, 47800);
  const quint16 port = startServer();
  EXPECT_NE(port, 47800) << "occupied by this test: " << occupied;
  EXPECT_LE(port, 47820);
  // Every port below the chosen one really is taken: the walk takes the first free one.
  for (quint16 below = 47800; below < port; ++below) {
    QTcpServer probe;
    EXPECT_FALSE(probe.listen(QHostAddress::AnyIPv4, below)) << below;
  }
  EXPECT_EQ(server_->port(), port);
  EXPECT_TRUE(testing::httpExchange(port, "GET /info HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(SignalingServerTest, NoFreePortFailsWithMessage) {
  QTcpServer occupier;
  ASSERT_TRUE(occupier.listen(QHostAddress::AnyIPv4, 0));
  SignalingServerOptions options;
  options.firstPort = options.lastPort = occupier.serverPort();
  SignalingServer server([](const HelloMessage&) { return true; }, "id", "name", options);
  auto startFailure = [&server]() -> QCoro::Task<std::string> {
    try {
      co_await server.start();
    } catch (const std::runtime_error& error) {
      co_return error.what();
    }
    co_return "started";
  };
  EXPECT_EQ(QCoro::waitFor(startFailure()), "No free port near " + std::to_string(occupier.serverPort()));
  EXPECT_FALSE(server.isServing());
}

TEST_F(SignalingServerTest, RepeatedWrongPinsBlockTheAddressWithoutAskingTheRule) {
  SignalingServerOptions options;
  options.badPin.blockFor = 1500ms;
  startServer(options);
  auto attempt = [&](const char* pin) {
    TestPhone phone(port_);
    EXPECT_TRUE(phone.open());
    phone.sendHello("guesser", pin);
    waitUntil([&] { return !phone.received.empty(); });
    return phone.received.empty() ? std::string("none") : phone.received[0].encode();
  };
  const std::string badPin = R"({"t":"reject","reason":"badPin"})";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("111111"), badPin);
  EXPECT_EQ(authorizeCalls_, 5);

  // Blocked: even the right PIN is refused the same way, and the rule is not asked.
  EXPECT_EQ(attempt(kPin), badPin);
  EXPECT_EQ(authorizeCalls_, 5);
  EXPECT_EQ(rejects_.size(), 6u);

  testing::spin(1600);
  EXPECT_EQ(attempt(kPin).rfind(R"({"t":"welcome")", 0), 0u);
  EXPECT_EQ(authorizeCalls_, 6);
}

TEST_F(SignalingServerTest, OversizedMessageClosesOnlyItsOwnSocketWith1009) {
  startServer();
  TestPhone& bystander = connectPhone("bystander");
  TestPhone& sender = connectPhone("sender");
  ASSERT_TRUE(sender.next<WelcomeMessage>());
  auto senderSession = sessionOf("sender");

  // Exactly 1 MiB is still accepted (and dropped as undecodable).
  sender.sendText(QString(1 << 20, QLatin1Char('x')));
  sender.send(PingMessage{7});
  auto pong = sender.next<PongMessage>(10000);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->ts, 7);

  sender.sendText(QString((1 << 20) + 1, QLatin1Char('x')));
  ASSERT_TRUE(sender.waitClosed(10000));
  EXPECT_EQ(sender.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
  ASSERT_TRUE(waitUntil([&] { return !senderSession->isOpen(); }));

  bystander.send(PingMessage{9});
  auto bystanderPong = bystander.next<PongMessage>();
  ASSERT_TRUE(bystanderPong);
  EXPECT_EQ(bystanderPong->ts, 9);
  EXPECT_TRUE(sessionOf("bystander")->isOpen());

  // A socket still waiting for its hello is held to the same limit.
  TestPhone early(port_);
  ASSERT_TRUE(early.open());
  early.sendText(QString(2 << 20, QLatin1Char('{')));
  ASSERT_TRUE(early.waitClosed(10000));
  EXPECT_EQ(early.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

TEST_F(SignalingServerTest, PeerThatIgnoresProtocolPingsIsClosedWith1001) {
  SignalingServerOptions options;
  options.timings.protocolPingInterval = 100ms;
  startServer(options);
  // A hand-made WebSocket client that never answers pings.
  const QByteArray upgrade =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const QByteArray received = testing::httpExchange(port_, upgrade);
  EXPECT_TRUE(received.startsWith("HTTP/1.1 101")) << received.toStdString();
  EXPECT_TRUE(received.contains("\x89\x00"));                // the unanswered ping
  EXPECT_TRUE(received.endsWith(QByteArray("\x88\x02\x03\xe9", 4)));  // close, 1001
}

TEST_F(SignalingServerTest, ConnectionThatSendsNoRequestIsDropped) {
  SignalingServerOptions options;
  options.timings.requestHeadTimeout = 100ms;
  startServer(options);
  QTcpSocket idle;
  bool dropped = false;
  QObject::connect(&idle, &QTcpSocket::disconnected, [&] { dropped = true; });
  idle.connectToHost(QStringLiteral("127.0.0.1"), port_);
  idle.write("GET /info HTTP/1.1\r\n");  // never finished
  EXPECT_TRUE(waitUntil([&] { return dropped; }, 3000));
}

TEST_F(SignalingServerTest, SessionsOutliveADestroyedServer) {
  startServer();
  TestPhone& phone = connectPhone("a");
  auto session = sessions_.at(0);
  server_.reset();
  testing::spin(20);
  session->send(AnswerMessage{"still here"});
  auto answer = phone.next<AnswerMessage>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sdp, "still here");
  bool published = false;
  QObject::connect(session.get(), &SenderSession::messages, [&](const OmviaMessage&) { published = true; });
  phone.send(OfferMessage{"again"});
  EXPECT_TRUE(waitUntil([&] { return published; }));
  const std::optional<std::string> kicked = "kicked";
  QCoro::waitFor(session->close(kicked));
  EXPECT_TRUE(phone.waitClosed());
}

TEST(BadPinThrottle, CountsRefusalsPerAddressWithinTheWindow) {
  BadPinThrottle throttle(BadPinPolicy{});
  const auto t0 = BadPinThrottle::Clock::now();
  const QString a = "10.0.0.1";
  const QString b = "10.0.0.2";
  for (int i = 0; i < 4; ++i) throttle.recordRefusal(a, t0 + std::chrono::seconds(i));
  EXPECT_FALSE(throttle.isBlocked(a, t0 + 4s));
  throttle.recordRefusal(a, t0 + 59s);  // fifth within 60 s
  EXPECT_TRUE(throttle.isBlocked(a, t0 + 59s));
  EXPECT_TRUE(throttle.isBlocked(a, t0 + 118s));
  EXPECT_FALSE(throttle.isBlocked(b, t0 + 60s));
  EXPECT_FALSE(throttle.isBlocked(a, t0 + 119s));

  // Refusals spread wider than the window never block.
  for (int i = 0; i < 10; ++i) throttle.recordRefusal(b, t0 + 200s + std::chrono::seconds(i * 16));
  EXPECT_FALSE(throttle.isBlocked(b, t0 + 400s));
}

}  // namespace
}  // namespace feedwire
