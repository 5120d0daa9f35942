// A phone slot over a real signaling session whose phone sends no offer: the
// frame tap before any stream, capabilities and settings as reported, and
// closing.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "../../omvia_native/tests/run_task.h"
#include "peer_test_media.h"
#include "phone_slot.h"
#include "recording_native.h"
#include "signaling_server.h"
#include "signaling_test_client.h"

using namespace omvia::app;
using feedwire::testing::TestPhone;
using feedwire::testing::waitUntil;
using test_support::runTask;

namespace {

// Each test gets a fresh server, one connected test phone and a slot built over that phone's
// session. Members are destroyed in reverse order of declaration, so the slot goes first and the
// factory inside media outlives the slot that refers to it.
class PhoneSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback accepts every hello, so the phone needs no pairing data.
    server = std::make_unique<feedwire::SignalingServer>([](const feedwire::HelloMessage&) { return true; },
                                                         QStringLiteral("rx-slot"), QStringLiteral("Slot test"));
    const quint16 port = runTask(server->start());
    QObject::connect(server.get(), &feedwire::SignalingServer::onSession,
                     [this](std::shared_ptr<feedwire::SenderSession> s) { session = std::move(s); });
    phone = std::make_unique<TestPhone>(port);
    ASSERT_TRUE(phone->open());
    phone->sendHello("slot-phone", "");
    // The slot's peer is built from this session, so the wait must succeed first. A failure here
    // leaves SetUp with slot still null, which is why TearDown checks it.
    ASSERT_TRUE(waitUntil([&] { return session != nullptr; }));
    // The native side would accept a tap, so a tap that fails in these tests fails for want of a
    // renderer or a stream, not through a native refusal.
    fake.answers["attachSource"] = engine::MethodReply::success(true);
    slot = std::make_unique<PhoneSlot>(std::make_unique<feedwire::ReceiverPeer>(session, webrtc), webrtc, fake.native);
    QObject::connect(slot.get(), &PhoneSlot::changed, [this] { ++changes; });
  }
  void TearDown() override {
    if (slot) runTask(slot->close());
    runTask(server->stop());
  }

  test_support::RecordingNative fake;
  PeerTestMedia media;
  // A reference into media, so media has to be declared before it.
  omvia_webrtc::PeerConnectionFactory& webrtc = media.factory;
  std::unique_ptr<feedwire::SignalingServer> server;
  std::shared_ptr<feedwire::SenderSession> session;
  std::unique_ptr<TestPhone> phone;
  std::unique_ptr<PhoneSlot> slot;
  int changes = 0;
};

}  // namespace

TEST_F(PhoneSlotTest, NoFrameTapWithoutRendererOrStream) {
  EXPECT_EQ(slot->name(), "Phone slot-phone");
  EXPECT_FALSE(runTask(slot->ensureFrameTap())) << "before the renderer";
  EXPECT_FALSE(slot->textureId().has_value());

  runTask(slot->init());
  EXPECT_TRUE(slot->rendererReady());
  ASSERT_TRUE(slot->textureId().has_value());
  EXPECT_FALSE(runTask(slot->ensureFrameTap())) << "before the stream";
  EXPECT_TRUE(fake.calls.empty()) << "the native side is not asked without a stream";
  EXPECT_FALSE(slot->tapAttached());
}

TEST_F(PhoneSlotTest, CapabilitiesAndSettingsFollowThePhonesReports) {
  EXPECT_EQ(slot->settings(), feedwire::CameraSettings{}) << "defaults before any state";
  EXPECT_EQ(slot->caps(), feedwire::DeviceCaps{}) << "the hello's capabilities";

  feedwire::StateMessage plain;
  plain.settings.zoom = 2.0;
  phone->send(plain);
  ASSERT_TRUE(waitUntil([&] { return slot->state().has_value(); }));
  EXPECT_EQ(slot->settings().zoom, 2.0);
  EXPECT_EQ(slot->caps(), feedwire::DeviceCaps{}) << "a state without capabilities keeps them";
  EXPECT_GT(changes, 0);

  // A fresh message, so its zoom is the default 1.0 and not the 2.0 sent before. The last check
  // expects 1.0: a new state replaces the earlier settings as a whole.
  feedwire::StateMessage withCaps;
  withCaps.caps = feedwire::DeviceCaps{};
  withCaps.caps->torch = true;
  withCaps.caps->maxFps = 60;
  phone->send(withCaps);
  // The slot already has a state from the first message, so the wait is for the torch capability,
  // which only the second one carries.
  ASSERT_TRUE(waitUntil([&] { return slot->caps().torch; }));
  EXPECT_EQ(slot->caps().maxFps, 60);
  EXPECT_EQ(slot->settings().zoom, 1.0);
}

TEST_F(PhoneSlotTest, ClosingTwiceEndsTheSessionOnceAndDetachesNothingUnattached) {
  runTask(slot->init());
  runTask(slot->close());
  EXPECT_TRUE(phone->waitClosed());
  EXPECT_FALSE(session->isOpen());
  // TearDown closes the slot once more, so close() has to stand being repeated.
  runTask(slot->close());
  // No tap was ever attached here, so closing has nothing to take back from the native side.
  EXPECT_EQ(fake.count("detachSource"), 0);
  EXPECT_FALSE(slot->textureId().has_value()) << "the renderer's texture is gone";
  EXPECT_FALSE(runTask(slot->ensureFrameTap()));
}
