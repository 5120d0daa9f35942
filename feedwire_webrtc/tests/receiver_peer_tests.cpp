// ReceiverPeer on a real sender session with a scripted WebSocket phone: the
// message routing, the predicted camera state and closing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <memory>

#include "peer_test_media.h"
#include "peer_test_server.h"
#include "receiver_peer.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using feedwire::Json;
using feedwire::testing::TestPhone;
using feedwire::testing::waitUntil;

// Gives each test one admitted phone and the ReceiverPeer built on its session. Everything runs on
// the test's own thread, so messages move only while a wait is running the event loop.
class ReceiverPeerSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureCoreApplication(); }

  void SetUp() override {
    receiver = std::make_unique<PeerTestServer>([this](std::shared_ptr<feedwire::SenderSession> session) {
      peer = std::make_unique<feedwire::ReceiverPeer>(session, factory);
    });
    phone = std::make_unique<TestPhone>(receiver->port);
    ASSERT_TRUE(phone->open());
    phone->sendHello("phone-1", "");
    // The hello has only been sent at this point. Waiting for the server's callback to create the
    // peer lets the tests use `peer` without a null check.
    ASSERT_TRUE(waitUntil([&] { return peer != nullptr; }));
  }

  void TearDown() override {
    // The peer is missing when SetUp() failed early, since TearDown() still runs then. Closing
    // comes first, while the server and the phone are still there to take part.
    if (peer) QCoro::waitFor(peer->close());
    peer.reset();
    phone.reset();
    receiver.reset();
  }

  PeerTestMedia media;
  // Bound to a member of `media`, which must therefore stay declared above it.
  omvia_webrtc::PeerConnectionFactory& factory = media.factory;
  std::unique_ptr<PeerTestServer> receiver;
  std::unique_ptr<TestPhone> phone;
  std::unique_ptr<feedwire::ReceiverPeer> peer;
};

TEST_F(ReceiverPeerSession, StartsEmpty) {
  EXPECT_EQ(peer->stream(), nullptr);
  EXPECT_FALSE(peer->state().has_value());
  EXPECT_FALSE(peer->connectionState().has_value());
  // A default-made LinkStats is the expected value while there is no connection to measure.
  feedwire::LinkStats empty;
  EXPECT_EQ(peer->stats(), empty);
  EXPECT_EQ(peer->stats().transport, feedwire::LinkTransport::unknown);
}

TEST_F(ReceiverPeerSession, ControlBeforeAnyStatePredictsFromTheDefaults) {
  int changes = 0;
  QObject::connect(peer.get(), &feedwire::ReceiverPeer::stateChanged, [&] { ++changes; });
  peer->sendControl(Json{{"zoom", 2.5}});
  ASSERT_TRUE(peer->state().has_value());
  // The expected prediction is the default settings with just the patched field changed.
  feedwire::CameraSettings expected;
  expected.zoom = 2.5;
  EXPECT_EQ(peer->state()->settings, expected);
  EXPECT_FALSE(peer->state()->charging);
  // Without any report from the phone the prediction takes it to be streaming, not charging, and
  // leaves battery and capabilities unset.
  EXPECT_TRUE(peer->state()->streaming);
  EXPECT_FALSE(peer->state()->battery.has_value());
  EXPECT_FALSE(peer->state()->caps.has_value());
  EXPECT_EQ(changes, 1);
  auto control = phone->next<feedwire::ControlMessage>();
  ASSERT_TRUE(control.has_value());
  // What travels to the phone is the patch alone, not the predicted settings as a whole.
  EXPECT_EQ(control->patch, (Json{{"zoom", 2.5}}));
}

TEST_F(ReceiverPeerSession, ControlAfterAStateKeepsTheReportedFigures) {
  // The figures are chosen to differ from what a prediction without a report contains, for
  // instance streaming false, so a prediction that started over from defaults would show up below.
  feedwire::StateMessage reported;
  reported.battery = 41;
  reported.charging = true;
  reported.thermal = "serious";
  reported.streaming = false;
  reported.settings.torch = false;
  phone->send(reported);
  ASSERT_TRUE(waitUntil([&] { return peer->state().has_value(); }));
  EXPECT_EQ(*peer->state(), reported);

  peer->sendControl(Json{{"torch", true}});
  feedwire::StateMessage predicted = reported;
  predicted.settings.torch = true;
  // Checked without running the event loop: the prediction is in place when sendControl() returns,
  // before the phone can have answered.
  EXPECT_EQ(*peer->state(), predicted);

  // A patch that does not merge is still sent; the state stays as it was.
  EXPECT_THROW(peer->sendControl(Json{{"zoom", "far"}}), feedwire::DecodeError);
  EXPECT_EQ(*peer->state(), predicted);
  // Takes the earlier torch patch out of the way, so that the next control message is the refused
  // one.
  ASSERT_TRUE(phone->next<feedwire::ControlMessage>().has_value());
  auto refused = phone->next<feedwire::ControlMessage>();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->patch, (Json{{"zoom", "far"}}));
}

TEST_F(ReceiverPeerSession, PassesOnWhatItDoesNotHandleButKeepsEarlyCandidates) {
  std::vector<std::string> passedOn;
  QObject::connect(peer.get(), &feedwire::ReceiverPeer::events,
                   [&](const feedwire::OmviaMessage& m) { passedOn.push_back(m.type()); });
  // This candidate comes before any offer. It must not show up in the events, which is why four
  // messages lead to only three entries.
  phone->send(feedwire::IceMessage{"candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host", "0", 0});
  phone->send(feedwire::ActionMessage{"custom", Json::object()});
  // A type the protocol does not define still reaches the listeners under its own name.
  phone->sendText(QStringLiteral("{\"t\":\"telemetry\",\"x\":1}"));
  phone->send(feedwire::ByeMessage{});
  ASSERT_TRUE(waitUntil([&] { return passedOn.size() == 3; }));
  EXPECT_EQ(passedOn, (std::vector<std::string>{"action", "telemetry", "bye"}));
  EXPECT_EQ(peer->stream(), nullptr);
  // The bye is passed on first; the closing may finish a little later, hence a second wait.
  EXPECT_TRUE(waitUntil([&] { return !peer->session()->isOpen(); })) << "a bye from the phone ends the session";
}

TEST_F(ReceiverPeerSession, CloseEndsTheSessionAndTheEvents) {
  std::vector<std::string> passedOn;
  QObject::connect(peer.get(), &feedwire::ReceiverPeer::events,
                   [&](const feedwire::OmviaMessage& m) { passedOn.push_back(m.type()); });
  QCoro::waitFor(peer->close());
  EXPECT_FALSE(peer->session()->isOpen());
  EXPECT_TRUE(phone->waitClosed());
  auto bye = phone->next<feedwire::ByeMessage>();
  ASSERT_TRUE(bye.has_value());
  // A close without a reason sends a bye that carries none, instead of an empty text.
  EXPECT_FALSE(bye->reason.has_value());
  // Sending after the close is dropped quietly.
  peer->sendAction("nextLens");
  // Neither the peer's own bye nor the dropped action may come back as an event.
  EXPECT_TRUE(passedOn.empty());
}

// GStreamer quotes the offer in some of its errors (an unknown bundle tag);
// the log line carries it escaped, so the phone can neither clear the
// terminal nor reverse the text after it.
QStringList loggedLines;
// Qt takes a plain function pointer as message handler, so the lines have to go to a global and
// not to a member of the fixture.
void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& line) { loggedLines << line; }

TEST_F(ReceiverPeerSession, AnOfferQuotedInAnErrorIsLoggedEscaped) {
  const QtMessageHandler previous = qInstallMessageHandler(keepLogLine);
  const std::string hostileTag = "\x1b[2J\u202eevil";
  phone->send(feedwire::OfferMessage{
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE " + hostileTag +
      "\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:uf1\r\n"
      "a=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=fingerprint:sha-256 "
      "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9\r\n"
      "a=setup:actpass\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:96 VP8/90000\r\n"});
  const bool logged = waitUntil([] { return loggedLines.filter(QStringLiteral("offer not accepted")).size() == 1; });
  // Restored before the first assertion, because a fatal one returns from the test and would leave
  // the handler installed for the tests after it.
  qInstallMessageHandler(previous);
  ASSERT_TRUE(logged) << loggedLines.join(u'\n').toStdString();
  const QString line = loggedLines.filter(QStringLiteral("offer not accepted")).first();
  // Compared without regard to case, so the escaped hex digits may be written either way.
  EXPECT_TRUE(line.contains(QStringLiteral("\\x1b[2J\\u202Eevil"), Qt::CaseInsensitive)) << line.toStdString();
  // The escape character falls in the first category and the text-reversing mark in the second.
  // The whole line is searched, so a raw line break inside it would fail as well.
  for (const QChar c : line) EXPECT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) << line.toStdString();
}

}  // namespace
