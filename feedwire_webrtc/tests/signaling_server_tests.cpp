/*
 * Drives a real SignalingServer over loopback with scripted phones and raw sockets, all on one
 * thread except for the flooding client. The fixture starts the server with a small admission rule
 * and records what its signals deliver; the tests then compare that record with what the phones
 * received. Waiting helpers run the event loop, so nothing on the server's side advances between
 * them. Many tests shorten the server's time limits to reach a timeout quickly. BadPinThrottle is
 * tested on its own with made-up times.
 */
#include "signaling_server.h"
#include "qt_log.h"
#include "signaling_test_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>

namespace feedwire {
namespace {

using namespace std::chrono_literals;
using testing::TestPhone;
using testing::waitUntil;

constexpr char kPin[] = "482913";

// Holds the server, the phones and everything the server reported. Sessions and refusals pile up
// in the order of their signals and are not removed when a session closes, so tests can still look
// at ended sessions.
class SignalingServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QCoreApplication keeps a reference to argc for as long as it lives, which
    // here is until the process ends.
    static int argc = 0;
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, nullptr);
  }

  // Starts a server whose admission rule accepts kPin or a trusted device,
  // and notes every PIN it was shown.
  quint16 startServer(SignalingServerOptions options = {}) {
    server_ = std::make_unique<SignalingServer>(
        [this](const HelloMessage& hello) {
          // Counted so that tests can tell a refusal by this rule from one the server decided
          // without asking it.
          ++authorizeCalls_;
          pinsSeen_.push_back(hello.pin);
          // A trusted device passes whatever PIN it shows, even an empty one.
          return hello.pin == kPin || trusted_.count(hello.deviceId) > 0;
        },
        "receiver-id", "Studio PC", options);
    // Connected before start(), so no session or refusal can slip by unrecorded.
    QObject::connect(server_.get(), &SignalingServer::onSession,
                     [this](std::shared_ptr<SenderSession> session) { sessions_.push_back(session); });
    QObject::connect(server_.get(), &SignalingServer::onReject,
                     [this](const HelloMessage& hello, RejectReason reason) { rejects_.emplace_back(hello, reason); });
    port_ = QCoro::waitFor(server_->start());
    return port_;
  }

  // The phones go first, then the server is stopped and only then are the sessions released. The
  // server may already be gone, as in the test that destroys it, and may already have been
  // stopped, so a second stop() has to be harmless.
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
    // Each phone sits behind its own pointer, so references returned earlier stay valid when the
    // vector grows.
    phones_.push_back(std::make_unique<TestPhone>(port_));
    TestPhone& phone = *phones_.back();
    EXPECT_TRUE(phone.open());
    phone.sendHello(deviceId, pin);
    // The first reply is a welcome or a reject; the caller finds out which by asking for one of
    // them.
    EXPECT_TRUE(waitUntil([&] { return !phone.received.empty(); }));
    return phone;
  }

  std::shared_ptr<SenderSession> sessionOf(const std::string& deviceId) {
    // Searched from the newest, so after a reconnect the successor is found and not the replaced
    // session with the same device id. Closed sessions are found too.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
      if ((*it)->hello().deviceId == deviceId) return *it;
    }
    return nullptr;
  }

  static inline QCoreApplication* app_ = nullptr;
  std::unique_ptr<SignalingServer> server_;
  quint16 port_ = 0;
  int authorizeCalls_ = 0;
  std::vector<std::string> pinsSeen_;
  std::set<std::string> trusted_;
  std::vector<std::shared_ptr<SenderSession>> sessions_;
  std::vector<std::pair<HelloMessage, RejectReason>> rejects_;
  std::vector<std::unique_ptr<TestPhone>> phones_;
};

TEST_F(SignalingServerTest, InfoDocumentAndNotFound) {
  startServer();
  const QByteArray info = testing::httpExchange(port_, "GET /info HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(info.startsWith("HTTP/1.1 200 OK\r\n")) << info.toStdString();
  EXPECT_TRUE(info.contains("Content-Type: application/json; charset=utf-8\r\n"));
  // With nobody connected all four slots are free; after one phone is admitted the count below
  // drops to 3.
  EXPECT_TRUE(info.endsWith(R"({"product":"Omvia","v":1,"name":"Studio PC","id":"receiver-id","slotsFree":4})"))
      << info.toStdString();

  connectPhone("a");
  // Also shows that a query after the path does not stop the document from being found.
  EXPECT_TRUE(testing::httpExchange(port_, "GET /info?probe HTTP/1.1\r\n\r\n").endsWith(R"("slotsFree":3})"));

  struct Case {
    QByteArray request;
    QByteArray statusLine;
  };
  // Well-formed requests for something not offered get 404, including /ws without an upgrade. A
  // head that cannot be parsed gets 400, and one that passes the size limit gets 431.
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
  // find_first_not_of() returns npos when no character lies outside the set, so the id is made of
  // digits and lower-case letters alone.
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
  // Four messages go out and two are published. The last one is valid and messages keep their
  // order, so once it has arrived the two bad ones in between have been dealt with, without
  // closing the session.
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
  // The version is judged before the PIN: versions 0 and 2 are refused with the right PIN and
  // without one call of the admission rule. A missing PIN, by contrast, is put to the rule.
  const Case cases[] = {
      {1, "000000", RejectReason::badPin, 1},
      {1, "", RejectReason::badPin, 1},
      {2, kPin, RejectReason::versionMismatch, 0},
      {0, kPin, RejectReason::versionMismatch, 0},
  };
  for (const Case& c : cases) {
    // Both records are reset, since each round expects exactly its own calls and one refusal.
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
    // The close frame repeats the reason of the reject message as text.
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
  // Takes slots 0 to 3 in this order, so phone "c" holds slot 2.
  for (const char* id : {"a", "b", "c", "d"}) ASSERT_TRUE(connectPhone(id).next<WelcomeMessage>());

  TestPhone& fifth = connectPhone("e");
  auto busy = fifth.next<RejectMessage>();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->reason, RejectReason::busy);
  ASSERT_TRUE(fifth.waitClosed());
  EXPECT_EQ(fifth.socket.closeReason(), "busy");

  auto oldSession = sessionOf("c");
  bool oldClosed = false;
  // Connected before the new phone arrives, because the replacement closes the old session while
  // connectPhone() is still waiting.
  QObject::connect(oldSession.get(), &SenderSession::closed, [&] { oldClosed = true; });
  TestPhone& oldPhone = *phones_[2];
  TestPhone& again = connectPhone("c");
  auto welcome = again.next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  // All four slots are taken, yet the same device id gets in and inherits slot 2 instead of being
  // told busy.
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
  // Had the old session freed slot 2 on closing, this phone would have been welcomed into it.
  EXPECT_TRUE(sixth.next<RejectMessage>());
}

TEST_F(SignalingServerTest, FreedSlotsAreReusedFromTheLowest) {
  startServer();
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(connectPhone(id).next<WelcomeMessage>());
  phones_[0]->send(ByeMessage{});
  phones_[1]->send(ByeMessage{"leaving"});
  // Both goodbyes must have been handled before the next phone comes, or it could be given slot 1
  // or 3 instead of 0.
  ASSERT_TRUE(waitUntil([&] { return server_->sessions().size() == 1; }));

  auto welcome = connectPhone("d").next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 0);
  welcome = connectPhone("e").next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 1);
  welcome = connectPhone("f").next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  // Slots 0 and 1 were filled again and "c" still holds 2, so the next free one is 3.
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
  // Listeners see the bye while they can still act on it; the closed signal comes after.
  EXPECT_EQ(events, (std::vector<std::string>{"bye", "closed"}));
  EXPECT_TRUE(phone.waitClosed());
  EXPECT_TRUE(server_->sessions().empty());
  // Sending after the close does nothing.
  session->send(PingMessage{1});
  // Gives a message that was wrongly sent time to arrive, as its absence cannot be waited for.
  testing::spin(20);
  EXPECT_EQ(phone.count<PingMessage>(), 0);
}

TEST_F(SignalingServerTest, ClosingTwiceSaysByeOnce) {
  startServer();
  TestPhone& phone = connectPhone("a");
  auto session = sessions_.at(0);
  int closedCount = 0;
  QObject::connect(session.get(), &SenderSession::closed, [&] { ++closedCount; });
  // A named variable, so the value lives as long as both closes, even if they hold on to just a
  // reference.
  const std::optional<std::string> kicked = "kicked";
  auto first = session->close(kicked);
  auto second = session->close(std::nullopt);
  // Waiting for the second close alone must be enough: it may finish only when the session is
  // really closed, although the first call did the work.
  QCoro::waitFor(second);
  EXPECT_FALSE(session->isOpen());
  QCoro::waitFor(first);
  ASSERT_TRUE(phone.waitClosed());
  testing::spin(20);
  EXPECT_EQ(phone.count<ByeMessage>(), 1);
  // The first call's reason stands; the later call without one does not replace it.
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
  // The phone now takes 1000 off each timestamp it returns, so the session computes about 1000 ms
  // more than the true loopback time.
  phone.pongTsOffset = -1000;
  ASSERT_TRUE(waitUntil([&] { return session->rttMs().has_value(); }));
  EXPECT_GE(*session->rttMs(), 1000.0);
  EXPECT_LT(*session->rttMs(), 1500.0);
  // Honest pongs pull the average down by 30 % of the gap per sample.
  const double before = *session->rttMs();
  phone.pongTsOffset = 0;
  // One honest sample near zero turns 1000 into about 700, already below the limit of 750. The
  // average moves, but does not jump to the new value.
  ASSERT_TRUE(waitUntil([&] { return *session->rttMs() < 0.75 * before; }));
  EXPECT_GT(*session->rttMs(), 0.0);
  const int pings = phone.count<PingMessage>();
  EXPECT_GE(pings, 2);
  // Pings and pongs are handled inside the session and not handed to its listeners.
  EXPECT_TRUE(published.empty());
}

TEST_F(SignalingServerTest, SilentPhoneIsClosedWithTimeout) {
  SignalingServerOptions options;
  options.timings.keepAliveInterval = 30ms;
  // At one ping every 30 ms about thirteen fit into the 400 ms limit, so the three expected below
  // leave room for a slow machine.
  options.timings.silenceLimit = 400ms;
  startServer(options);
  TestPhone& quiet = connectPhone("quiet");
  TestPhone& lively = connectPhone("lively");
  // Switched off after the hello, so the phone was admitted normally and falls silent only as a
  // session.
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
  // None of these five is a usable hello: other message types, a bare array, a version that is
  // text, and binary data. They neither stop the hello timer nor draw an answer.
  phone.send(PingMessage{1});
  phone.send(OfferMessage{"early"});
  phone.sendText("[]");
  phone.sendText(R"({"t":"hello","v":"one"})");
  phone.socket.sendBinaryMessage(QByteArray(10, '\0'));
  ASSERT_TRUE(phone.waitClosed());
  EXPECT_EQ(phone.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
  EXPECT_EQ(phone.socket.closeReason(), "hello timeout");
  EXPECT_TRUE(phone.received.empty());
  // No reject is reported either, because there was no readable hello to refuse.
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
  // The phone's list keeps messages already taken with next(), so a size of one means the welcome
  // was the only reply and the garbage drew none.
  EXPECT_EQ(phone.received.size(), 1u);
}

TEST_F(SignalingServerTest, StopSaysShutdownToEveryPhoneAndStopsListening) {
  startServer();
  TestPhone& a = connectPhone("a");
  TestPhone& b = connectPhone("b");
  QCoro::waitFor(server_->stop());
  // When stop() has finished, the sessions are already gone; no further wait is needed.
  EXPECT_TRUE(server_->sessions().empty());
  EXPECT_FALSE(server_->isServing());
  for (TestPhone* phone : {&a, &b}) {
    auto bye = phone->next<ByeMessage>();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->reason, "shutdown");
    EXPECT_TRUE(phone->waitClosed());
  }
  for (auto& session : sessions_) EXPECT_FALSE(session->isOpen());
  // An empty answer shows that nobody accepts connections on the port any more.
  EXPECT_EQ(testing::httpExchange(port_, "GET /info HTTP/1.1\r\n\r\n"), QByteArray());
}

TEST_F(SignalingServerTest, TakenPortsAreSkipped) {
  QTcpServer occupier;
  // Not asserted: if another process already holds the port, listening fails here, but the port is
  // just as unavailable to the server.
  const bool occupied = occupier.listen(QHostAddress::AnyIPv4, 47800);
  const quint16 port = startServer();
  EXPECT_NE(port, 47800) << "occupied by this test: " << occupied;
  EXPECT_LE(port, 47820);
  // Every port below the chosen one really is taken: the walk takes the first free one.
  for (quint16 below = 47800; below < port; ++below) {
    // Listening must fail on each port that was passed over; the probe is closed again at the end
    // of its round.
    QTcpServer probe;
    EXPECT_FALSE(probe.listen(QHostAddress::AnyIPv4, below)) << below;
  }
  EXPECT_EQ(server_->port(), port);
  EXPECT_TRUE(testing::httpExchange(port, "GET /info HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(SignalingServerTest, NoFreePortFailsWithMessage) {
  QTcpServer occupier;
  // Port 0 lets the system pick a free port. Narrowing the server's range to that single, now
  // occupied port leaves it nothing to choose.
  ASSERT_TRUE(occupier.listen(QHostAddress::AnyIPv4, 0));
  SignalingServerOptions options;
  options.firstPort = options.lastPort = occupier.serverPort();
  // A local server, so the fixture's own stays null and TearDown() skips stopping it.
  SignalingServer server([](const HelloMessage&) { return true; }, "id", "name", options);
  // This coroutine captures the server by reference. That is sound because the lambda is a named
  // local and the wait below finishes before either goes away.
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

TEST_F(SignalingServerTest, WrongPinsHoldOffGuessingButNeverLockOutATrustedPhone) {
  SignalingServerOptions options;
  // Only the length of the hold is shortened; the number of wrong PINs allowed stays at its
  // default.
  options.badPin.blockFor = 1500ms;
  startServer(options);
  trusted_.insert("usb-phone");
  // Each attempt uses a phone of its own that disconnects on return, and reports the type of the
  // first reply.
  auto attempt = [&](const std::string& deviceId, const char* pin) {
    TestPhone phone(port_);
    EXPECT_TRUE(phone.open());
    phone.sendHello(deviceId, pin);
    waitUntil([&] { return !phone.received.empty(); });
    return phone.received.empty() ? std::string("none") : phone.received[0].type();
  };
  // Hellos without a PIN guess nothing and are never counted.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(attempt("forgotten", ""), "reject");
  // The fifth wrong PIN reaches the limit for this address and starts the hold.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("guesser", "111111"), "reject");
  // All 8 hellos without a PIN and all 5 wrong ones reached the rule, so the hold had not begun
  // before the last of them.
  EXPECT_EQ(pinsSeen_.size(), 13u);

  // Held off: the right PIN is not even looked at...
  pinsSeen_.clear();
  EXPECT_EQ(attempt("newcomer", kPin), "reject");
  EXPECT_EQ(rejects_.back().second, RejectReason::badPin);
  // ...but a trusted phone on the same address still gets in.
  EXPECT_EQ(attempt("usb-phone", kPin), "welcome");
  // The rule is still asked for both phones, but sees an empty PIN in place of the right one. That
  // leaves the device id as the only way in, which is how the trusted phone passes.
  EXPECT_EQ(pinsSeen_, (std::vector<std::string>{"", ""}));

  // A refusal while held off does not prolong the hold.
  testing::spin(1600);
  // Waiting 1600 ms has outlasted the 1500 ms hold, so the PIN is shown to the rule again.
  EXPECT_EQ(attempt("newcomer", kPin), "welcome");
  EXPECT_EQ(pinsSeen_.back(), kPin);
}

TEST_F(SignalingServerTest, OversizedMessageClosesOnlyItsOwnSocketWith1009) {
  startServer();
  TestPhone& bystander = connectPhone("bystander");
  TestPhone& sender = connectPhone("sender");
  ASSERT_TRUE(sender.next<WelcomeMessage>());
  auto senderSession = sessionOf("sender");

  // Exactly 1 MiB is still accepted (and dropped as undecodable).
  sender.sendText(QString(1 << 20, QLatin1Char('x')));
  // The pong proves that the socket survived the largest message allowed.
  sender.send(PingMessage{7});
  auto pong = sender.next<PongMessage>(10000);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->ts, 7);

  // A single character above the limit is enough to end the connection.
  sender.sendText(QString((1 << 20) + 1, QLatin1Char('x')));
  ASSERT_TRUE(sender.waitClosed(10000));
  EXPECT_EQ(sender.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
  ASSERT_TRUE(waitUntil([&] { return !senderSession->isOpen(); }));

  // The other phone is served as before: the limit costs only the socket that broke it.
  bystander.send(PingMessage{9});
  auto bystanderPong = bystander.next<PongMessage>();
  ASSERT_TRUE(bystanderPong);
  EXPECT_EQ(bystanderPong->ts, 9);
  EXPECT_TRUE(sessionOf("bystander")->isOpen());

  // A socket still waiting for its hello is held to the same limit.
  TestPhone early(port_);
  ASSERT_TRUE(early.open());
  early.sendText(QString(2 << 20, QLatin1Char('{')));
  // This phone never said hello, so the limit must be in force from the upgrade on and not only
  // once a session exists.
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
  // Collects the raw bytes the server sends without ever replying, so the server's ping stays
  // unanswered.
  const QByteArray received = testing::httpExchange(port_, upgrade);
  EXPECT_TRUE(received.startsWith("HTTP/1.1 101")) << received.toStdString();
  EXPECT_TRUE(received.contains("\x89\x00"));                // the unanswered ping
  // 0x88 is a final close frame, 0x02 its payload length, and 0x03e9 is 1001 in network byte
  // order. The explicit length keeps the comparison to exactly these four bytes.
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
  // The blank line that ends a request head is never sent, so the server keeps waiting until its
  // time limit for the head runs out.
  idle.write("GET /info HTTP/1.1\r\n");  // never finished
  EXPECT_TRUE(waitUntil([&] { return dropped; }, 3000));
}

TEST_F(SignalingServerTest, SessionsOutliveADestroyedServer) {
  startServer();
  TestPhone& phone = connectPhone("a");
  auto session = sessions_.at(0);
  // Destroyed without stop(), so no phone is told to leave. The shared pointer keeps the session
  // alive, and it must go on sending, receiving and closing by itself.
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

TEST_F(SignalingServerTest, AbruptDisconnectsLeaveNothingBehindAndLogNothing) {
  startServer();
  testing::QtLog log;
  const QByteArray upgrade =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  struct Case {
    const char* what;
    // An assertion that fails in one of these functions returns from that function only; the loop
    // below carries on with its checks.
    std::function<void()> run;
  };
  const Case cases[] = {
      {"during the request head",
       [&] {
         QTcpSocket raw;
         raw.connectToHost(QStringLiteral("127.0.0.1"), port_);
         ASSERT_TRUE(raw.waitForConnected(5000));
         raw.write("GET /ws HTTP/1.1\r\n");
         ASSERT_TRUE(raw.waitForBytesWritten(5000));
         // Lets the server accept the connection and read the partial head before it is cut off.
         testing::spin(20);
         raw.abort();
       }},
      {"right after the upgrade request",
       [&] {
         QTcpSocket raw;
         raw.connectToHost(QStringLiteral("127.0.0.1"), port_);
         ASSERT_TRUE(raw.waitForConnected(5000));
         raw.write(upgrade);
         ASSERT_TRUE(raw.waitForBytesWritten(5000));
         // No pause here: the request and the disconnect may reach the server together, so it can
         // find the socket gone while it is answering.
         raw.abort();
       }},
      {"before the hello",
       [&] {
         TestPhone phone(port_);
         ASSERT_TRUE(phone.open());
         testing::spin(20);
         phone.socket.abort();
       }},
      {"in a session",
       [&] {
         TestPhone phone(port_);
         ASSERT_TRUE(phone.open());
         phone.sendHello("abrupt", kPin);
         ASSERT_TRUE(phone.next<WelcomeMessage>());
         phone.socket.abort();
         // Waits until the server has noticed the loss, so the checks in the loop look at a
         // finished clean-up.
         ASSERT_TRUE(waitUntil([&] { return server_->sessions().empty(); }));
       }},
      {"while the session says goodbye",
       [&] {
         TestPhone phone(port_);
         ASSERT_TRUE(phone.open());
         phone.sendHello("leaving", kPin);
         ASSERT_TRUE(phone.next<WelcomeMessage>());
         auto session = sessionOf("leaving");
         const std::optional<std::string> kicked = "kicked";
         // The close is already under way when the phone vanishes. It must still finish instead of
         // waiting for a closing handshake that cannot come.
         auto closing = session->close(kicked);
         phone.socket.abort();
         QCoro::waitFor(closing);
         EXPECT_FALSE(session->isOpen());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    // Let every queued deletion and socket event run.
    testing::spin(100);
    // Objects handed to deleteLater() are deleted only when these events are delivered, and one
    // deletion may queue another, hence several rounds.
    for (int round = 0; round < 3; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::spin(50);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    log.lines.clear();
  }
  EXPECT_TRUE(server_->sessions().empty());
  // The server is unharmed.
  EXPECT_TRUE(connectPhone("after").next<WelcomeMessage>());
}

// Ends before the blank line that closes the head, so a test can add an Origin header; whoever
// sends it must supply the final line break.
constexpr char kUpgradeHead[] =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

TEST_F(SignalingServerTest, WebPagesAreRefusedAndNoAnswerAllowsAnOrigin) {
  SignalingServerOptions options;
  options.allowedOrigins = {"http://phone-sim.test"};
  options.timings.helloTimeout = 200ms;  // ends the upgraded sockets of this test soon
  startServer(options);
  struct Case {
    const char* what;
    QByteArray request;
    QByteArray statusLine;
  };
  const QByteArray upgrade = kUpgradeHead;
  // A request without an Origin header comes from no web page and is let through. One that is
  // present must match the allowed list exactly once: an empty value is refused like a foreign
  // one, and a repeated header makes the request malformed.
  const Case cases[] = {
      {"a page reading /info", "GET /info HTTP/1.1\r\nHost: x\r\nOrigin: https://evil.example\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\n"},
      {"a page opening the WebSocket", upgrade + "Origin: https://evil.example\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n"},
      {"a sandboxed page", upgrade + "Origin: null\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n"},
      {"a page from a file", upgrade + "Origin: file://\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n"},
      {"an empty origin", upgrade + "Origin:\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n"},
      {"an allowed origin twice", upgrade + "Origin: http://phone-sim.test\r\nOrigin: http://phone-sim.test\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"an allowed page", upgrade + "Origin: http://phone-sim.test\r\n\r\n", "HTTP/1.1 101 Switching Protocols\r\n"},
      {"a phone", upgrade + "\r\n", "HTTP/1.1 101 Switching Protocols\r\n"},
      {"a phone reading /info", "GET /info HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray response = testing::httpExchange(port_, c.request);
    EXPECT_TRUE(response.startsWith(c.statusLine)) << response.toStdString();
    // Lower-cased because header names may come in any case; the checks below cover the head, not
    // the body.
    const QByteArray head = response.left(response.indexOf("\r\n\r\n")).toLower();
    EXPECT_FALSE(head.contains("access-control-")) << response.toStdString();
    // The refused origin must not be echoed back in any header.
    EXPECT_FALSE(head.contains("evil")) << response.toStdString();
  }

  // A browser's WebSocket from a page that is not allowed never gets to say hello.
  QWebSocket page(QStringLiteral("https://evil.example"));
  bool ended = false;
  QObject::connect(&page, &QWebSocket::disconnected, [&] { ended = true; });
  // A refused handshake may surface as an error or as a disconnect, so either one ends the wait.
  // The overload is named because error is also the name of a getter.
  QObject::connect(&page, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&] { ended = true; });
  page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_)));
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  EXPECT_NE(page.state(), QAbstractSocket::ConnectedState);
  // Holds for the whole test: even the upgraded sockets above never sent a hello.
  EXPECT_EQ(authorizeCalls_, 0);
}

// Resident memory of this process in bytes.
qint64 residentBytes() {
  QFile status(QStringLiteral("/proc/self/statm"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = status.readAll().split(' ');
  // The second field of statm counts resident pages, so 2560 pages of 4096 bytes make 10485760
  // bytes. A file that cannot be read gives 0.
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A client frame: FIN, the opcode, a zero mask key (so the payload goes as it is).
QByteArray clientFrame(quint8 opcode, const QByteArray& payload) {
  QByteArray frame;
  // The top bit marks a final frame: opcode 9, a ping, becomes 0x89.
  frame += char(0x80 | opcode);
  if (payload.size() < 126) {
    // The top bit of this byte says that a mask follows, which frames from a client must have. The
    // other seven hold the length: 125 gives 0xfd.
    frame += char(0x80 | payload.size());
  } else {
    // The value 126 announces a 16-bit length, high byte first: 300 is sent as 0x01 0x2c. Payloads
    // for this helper must therefore stay below 65536 bytes.
    frame += char(0x80 | 126);
    frame += char(payload.size() >> 8);
    frame += char(payload.size() & 0xff);
  }
  frame += QByteArray(4, '\0');
  return frame + payload;
}

// Upgrades to a WebSocket, sends `opening`, then `frame` over and over,
// never reading a byte more than the upgrade's answer, until `maxBytes` went
// out, the server drops the connection, or sending stalls for two seconds.
// Runs on its own thread.
struct Flood {
  bool upgraded = false;
  // Counts the repeated frames only, not the upgrade or the opening.
  qint64 sent = 0;
  // Set when the connection was reset or broken; a send that merely stalled leaves it false.
  bool dropped = false;
};
Flood flood(quint16 port, const QByteArray& opening, const QByteArray& frame, qint64 maxBytes) {
  Flood result;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return result;
  // A small receive buffer fills quickly, so the replies nobody reads soon back up on the server's
  // side.
  const int smallBuffer = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
  // Without these limits a blocking call could hang forever on a server that simply stops reading.
  const timeval stall{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const QByteArray upgrade = QByteArray(kUpgradeHead) + "\r\n";
  QByteArray answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, upgrade.constData(), size_t(upgrade.size()), MSG_NOSIGNAL) == upgrade.size()) {
    // Reading byte by byte stops exactly at the end of the answer and leaves whatever follows
    // unread.
    char byte = 0;
    while (!answer.endsWith("\r\n\r\n") && ::recv(fd, &byte, 1, 0) == 1) answer += byte;
  }
  result.upgraded = answer.startsWith("HTTP/1.1 101");
  // An empty opening passes this test as well, since sending 0 bytes returns 0.
  if (result.upgraded && ::send(fd, opening.constData(), size_t(opening.size()), MSG_NOSIGNAL) == opening.size()) {
    QByteArray chunk;
    while (chunk.size() < 64 * 1024) chunk += frame;
    while (result.sent < maxBytes) {
      // MSG_NOSIGNAL turns writing to a closed connection into an EPIPE error instead of a signal
      // that would end the test process.
      const ssize_t n = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
      if (n > 0) {
        result.sent += n;
      } else {
        // A stall ends with another error code and is not counted, so a server that merely stops
        // reading would fail the test.
        result.dropped = n < 0 && (errno == ECONNRESET || errno == EPIPE);
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

TEST_F(SignalingServerTest, AClientThatFloodsWithoutReadingIsDroppedWithinBoundedMemory) {
  startServer();
  // A complete hello with the right PIN, sent as one text frame, so the second case floods from
  // inside an admitted session.
  const QByteArray hello = clientFrame(0x1, QByteArray::fromStdString(OmviaMessage(HelloMessage{
      kProtocolVersion, kPin, "flooder", "Flooder", SenderPlatform::android, std::nullopt, {}, "wifi"}).encode()));
  struct Case {
    const char* what;
    QByteArray opening;
    QByteArray frame;
  };
  // Both kinds of frame call for a reply, which is what would grow without bound on the server.
  // 125 bytes is the largest payload a ping may carry.
  const Case cases[] = {
      {"WebSocket pings before any hello", {}, clientFrame(0x9, QByteArray(125, 'p'))},
      {"\"ping\" messages in a session", hello, clientFrame(0x1, R"({"t":"ping","ts":1})")},
  };
  constexpr qint64 kFlood = 256ll << 20;  // far beyond any bound: it must be cut short
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 before = residentBytes();
    qint64 peak = before;
    // The flood needs its own thread because its socket calls block, while the server can react
    // only as long as this thread runs the event loop.
    auto running = std::async(std::launch::async, flood, port_, c.opening, c.frame, kFlood);
    const bool finished = waitUntil(
        [&] {
          // Sampled at every poll, since memory may be released again before the flood ends and a
          // single reading afterwards would miss the peak.
          peak = std::max(peak, residentBytes());
          return running.wait_for(0s) == std::future_status::ready;
        },
        60000);
    ASSERT_TRUE(finished);
    const Flood result = running.get();
    ASSERT_TRUE(result.upgraded);
    EXPECT_TRUE(result.dropped) << result.sent << " bytes sent";
    EXPECT_LT(result.sent, kFlood);
    // Server and client share this process, so the 16 MiB cover both. That is a sixteenth of the
    // flood: storing the replies to it would exceed the bound.
    EXPECT_LT(peak - before, 16ll << 20) << "grew from " << before << " to " << peak;
    // The dropped session must be gone before the next case starts and before the final checks.
    ASSERT_TRUE(waitUntil([&] { return server_->sessions().empty(); }));
  }
  EXPECT_TRUE(sessionOf("flooder"));  // the second flood came from an admitted phone
  EXPECT_TRUE(connectPhone("after").next<WelcomeMessage>());
}

TEST_F(SignalingServerTest, IdleConnectionsMakeRoomFromTheOldestAndNeverKeepAPhoneOut) {
  SignalingServerOptions options;
  // Three connections may wait per address and five in total; the table below first reaches the
  // one limit and then the other.
  options.maxWaitingPerAddress = 3;
  options.maxWaitingConnections = 5;
  startServer(options);
  struct Idle {
    std::string name;
    QTcpSocket socket;
    bool dropped = false;
  };
  std::vector<std::unique_ptr<Idle>> idle;
  const struct {
    const char* name;
    const char* from;
    int waitingAfter;
  } opens[] = {{"a1", "127.0.0.1", 1}, {"a2", "127.0.0.1", 2}, {"a3", "127.0.0.1", 3},
               {"a4", "127.0.0.1", 3},  // a1, the oldest from its address, goes
               {"b1", "127.0.0.2", 4}, {"b2", "127.0.0.2", 5},
               {"c1", "127.0.0.3", 5}};  // a2, the oldest of all, goes
  for (const auto& open : opens) {
    auto connection = std::make_unique<Idle>();
    connection->name = open.name;
    // The raw pointer stays valid when the owner is moved into the vector, because the object
    // itself does not move.
    QObject::connect(&connection->socket, &QTcpSocket::disconnected, [raw = connection.get()] { raw->dropped = true; });
    // Binding to another loopback address makes the server see a different client, although all of
    // them are on this machine.
    ASSERT_TRUE(connection->socket.bind(QHostAddress(QString::fromLatin1(open.from))));
    connection->socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
    ASSERT_TRUE(connection->socket.waitForConnected(5000));
    idle.push_back(std::move(connection));
    // Waiting after each one fixes the order of arrival, on which the choice of the oldest
    // depends.
    EXPECT_TRUE(waitUntil([&] { return server_->waitingConnections() == open.waitingAfter; })) << open.name;
  }
  auto dropped = [&] {
    std::vector<std::string> names;
    for (const auto& connection : idle) {
      if (connection->dropped) names.push_back(connection->name);
    }
    return names;
  };
  EXPECT_TRUE(waitUntil([&] { return dropped().size() == 2; }));
  // A short pause in which a third connection, dropped by mistake, would show.
  testing::spin(50);
  EXPECT_EQ(dropped(), (std::vector<std::string>{"a1", "a2"}));

  // Every place is taken by an idle connection, and a phone still gets in.
  TestPhone& phone = connectPhone("phone");
  EXPECT_TRUE(phone.next<WelcomeMessage>());
  // Waiting were a3, a4, b1, b2 and c1. The phone is only the third from its address, so the total
  // of five decides, and the oldest of all, a3, makes way.
  EXPECT_EQ(dropped(), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST(BadPinThrottle, CountsRefusalsPerAddressAndOverallWithinTheWindow) {
  const BadPinPolicy policy;  // 5 per address, 20 overall, within 60 s, held off for 60 s
  // All times are handed to the throttle as offsets from this moment, so minutes pass without any
  // sleeping.
  const auto t0 = BadPinThrottle::Clock::now();
  auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
  {
    SCOPED_TRACE("one address");
    BadPinThrottle throttle(policy);
    // Refusals at 0, 1, 2 and 3 s are four, one short of the limit of five.
    for (int i = 0; i < 4; ++i) throttle.recordRefusal("10.0.0.1", at(i));
    EXPECT_TRUE(throttle.mayGuess("10.0.0.1", at(4)));
    throttle.recordRefusal("10.0.0.1", at(59));  // the fifth within 60 s
    EXPECT_FALSE(throttle.mayGuess("10.0.0.1", at(59)));
    // The hold began with the fifth refusal at 59 s and lasts 60 s: still shut at 118 s, open
    // again at 119 s.
    EXPECT_FALSE(throttle.mayGuess("10.0.0.1", at(118)));
    // Another address is not affected, because five refusals are far from the overall limit of 20.
    EXPECT_TRUE(throttle.mayGuess("10.0.0.2", at(60)));
    EXPECT_TRUE(throttle.mayGuess("10.0.0.1", at(119)));
  }
  {
    SCOPED_TRACE("refusals spread wider than the window");
    BadPinThrottle throttle(policy);
    // At one refusal every 16 s a window of 60 s holds at most four, such as those at 0, 16, 32
    // and 48 s. Thirty in all therefore reach neither limit.
    for (int i = 0; i < 30; ++i) throttle.recordRefusal("10.0.0.1", at(i * 16));
    EXPECT_TRUE(throttle.mayGuess("10.0.0.1", at(30 * 16)));
    EXPECT_TRUE(throttle.mayGuess("10.0.0.9", at(30 * 16)));
  }
  {
    SCOPED_TRACE("a new address for every guess");
    BadPinThrottle throttle(policy);
    // Each address is refused only once, so nothing but the overall count can stop this pattern.
    for (int i = 0; i < 19; ++i) throttle.recordRefusal(QStringLiteral("10.0.1.%1").arg(i), at(i));
    EXPECT_TRUE(throttle.mayGuess("10.0.2.1", at(19)));
    throttle.recordRefusal("10.0.1.19", at(19));
    // The twentieth refusal at 19 s shuts out every address, even one never seen before, until 19
    // + 60 = 79 s.
    EXPECT_FALSE(throttle.mayGuess("10.0.2.1", at(20)));
    EXPECT_FALSE(throttle.mayGuess("10.0.1.0", at(78)));
    EXPECT_TRUE(throttle.mayGuess("10.0.2.1", at(79)));
  }
}

}  // namespace
}  // namespace feedwire
