// The announcement as a phone on the network sees it: a real avahi-daemon in a
// private world (avahi_world.h) and an independent avahi-browse.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "avahi_world.h"
#include "receiver_advertiser.h"
#include "run_task.h"

namespace feedwire {
namespace {

using test_support::AvahiWorld;
using test_support::BrowsedService;
using test_support::resolveAfresh;
using test_support::runTask;
using test_support::ServiceBrowser;
using test_support::spinUntil;

AvahiWorld* world = nullptr;  // this computer's daemon
AvahiWorld* peer = nullptr;   // another host on the same link
QString worldProblem;

class Mdns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new AvahiWorld;
    peer = new AvahiWorld;
    worldProblem = world->startBus();
    if (worldProblem.isEmpty()) worldProblem = peer->startBus(false);
  }
  static void TearDownTestSuite() {
    delete peer;
    delete world;
    peer = world = nullptr;
  }
  void SetUp() override {
    if (!worldProblem.isEmpty()) GTEST_SKIP() << worldProblem.toStdString();
  }
  void TearDown() override {
    if (peer) peer->stopDaemon();
    if (world) world->stopDaemon();
  }

  static std::set<QString> attributes(const QString& id, bool requirePin) {
    return {"id=" + id, "v=1", "product=Omvia", requirePin ? "pin=1" : "pin=0"};
  }
};

TEST_F(Mdns, AnnouncesUpdatesAndSaysGoodbye) {
  ASSERT_TRUE(world->startDaemon());
  ServiceBrowser browser(*world);
  ReceiverAdvertiser advertiser;

  runTask(advertiser.start("rx-7f3a", "Studio PC", true, 47801));
  auto seen = browser.waitForResolved("Studio PC", [](const BrowsedService&) { return true; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->port, 47801);
  EXPECT_EQ(seen->txt, attributes("rx-7f3a", true));
  EXPECT_TRUE(spinUntil([&] { return advertiser.established(); }, 10000));

  // Announcing again (PIN no longer asked, server on a new port) replaces the
  // announcement: the browser sees the new record, and one service only.
  runTask(advertiser.start("rx-7f3a", "Studio PC", false, 47802));
  seen = resolveAfresh(*world, "Studio PC", [](const BrowsedService& s) { return s.port == 47802; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->txt, attributes("rx-7f3a", false));
  EXPECT_EQ(browser.present(), std::set<QString>{"Studio PC"});

  // A rename: the old name says goodbye, the new one appears.
  runTask(advertiser.start("rx-7f3a", "Büro \tLaptop", false, 47800));
  EXPECT_TRUE(browser.waitForGone("Studio PC"));
  ASSERT_TRUE(browser.waitForResolved("Büro Laptop", [](const BrowsedService& s) { return s.port == 47800; }));

  runTask(advertiser.stop());
  EXPECT_TRUE(browser.waitForGone("Büro Laptop"));
  EXPECT_FALSE(advertiser.announcing());
}

TEST_F(Mdns, ATakenNameMovesToAvahisAlternative) {
  ASSERT_TRUE(world->startDaemon());
  ServiceBrowser browser(*world);
  ReceiverAdvertiser first;
  ReceiverAdvertiser second;
  runTask(first.start("rx-a", "Twin", true, 47800));
  runTask(second.start("rx-b", "Twin", true, 47801));
  EXPECT_EQ(second.announcedName(), "Twin #2");
  const auto a = browser.waitForResolved("Twin", [](const BrowsedService&) { return true; });
  const auto b = browser.waitForResolved("Twin #2", [](const BrowsedService&) { return true; });
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->txt.contains("id=rx-a"));
  EXPECT_TRUE(b->txt.contains("id=rx-b"));
}

// Over the wire: a second host's daemon learns of the service only from
// multicast DNS packets on the link.
TEST_F(Mdns, AnotherHostSeesTheAnnouncementItsUpdateGoodbyeAndNameConflicts) {
  ASSERT_TRUE(world->startDaemon());
  ASSERT_TRUE(peer->startDaemon(world));
  ServiceBrowser remote(*peer);
  ReceiverAdvertiser advertiser;

  runTask(advertiser.start("rx-net", "Studio PC", true, 47801));
  const auto seen = remote.waitForResolved("Studio PC", [](const BrowsedService&) { return true; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->port, 47801);
  EXPECT_EQ(seen->txt, attributes("rx-net", true));

  runTask(advertiser.start("rx-net", "Studio PC", false, 47801));
  EXPECT_TRUE(resolveAfresh(*peer, "Studio PC", [](const BrowsedService& s) { return s.txt.contains("pin=0"); }));

  runTask(advertiser.stop());
  EXPECT_TRUE(remote.waitForGone("Studio PC"));

  // The other host announces "Twin" first: the receiver takes "Twin #2".
  QProcess other;
  other.setProcessEnvironment(peer->environment());
  other.setProcessChannelMode(QProcess::MergedChannels);
  other.start(QStringLiteral(OMVIA_AVAHI_PUBLISH), {"-s", "Twin", "_omvia._tcp", "47900", "id=other"});
  QByteArray said;
  ASSERT_TRUE(spinUntil([&] { return (said += other.readAll()).contains("Established"); }, 10000)) << said.data();
  runTask(advertiser.start("rx-net", "Twin", true, 47801));
  EXPECT_TRUE(spinUntil([&] { return advertiser.established(); }, 10000));
  EXPECT_EQ(advertiser.announcedName(), "Twin #2");
  const auto moved = remote.waitForResolved("Twin #2", [](const BrowsedService&) { return true; });
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->txt.contains("id=rx-net"));
  other.kill();
  other.waitForFinished(5000);
}

TEST_F(Mdns, WithoutADaemonStartFailsOnceAndTheServiceAppearsWhenItRuns) {
  ReceiverAdvertiser advertiser;
  try {
    runTask(advertiser.start("rx-late", "Late Riser", true, 47803));
    FAIL() << "start succeeded without a daemon";
  } catch (const AdvertiseError& e) {
    EXPECT_NE(std::string(e.what()).find("not running"), std::string::npos) << e.what();
  }

  // No further call: the announcement is made once the daemon is there, and
  // again after the daemon restarts.
  ASSERT_TRUE(world->startDaemon());
  {
    ServiceBrowser browser(*world);
    EXPECT_TRUE(browser.waitForResolved("Late Riser", [](const BrowsedService& s) { return s.port == 47803; }));
  }
  world->stopDaemon();
  ASSERT_TRUE(world->startDaemon());
  ServiceBrowser browser(*world);
  EXPECT_TRUE(browser.waitForResolved("Late Riser", [](const BrowsedService&) { return true; }));
}

}  // namespace
}  // namespace feedwire
