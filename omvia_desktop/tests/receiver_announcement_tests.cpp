// The receiver as a phone browsing the network sees it: a started controller
// on a real avahi-daemon (a private one, see avahi_world.h), watched by an
// independent avahi-browse through a PIN change, a rename and shutdown.
#include <gtest/gtest.h>


#include "../../omvia_native/tests/run_task.h"
#include "avahi_world.h"
#include "controller_parts.h"
#include "fresh_store.h"

namespace omvia::app {
namespace {

using test_support::BrowsedService;
using test_support::resolveAfresh;
using test_support::runTask;
using test_support::ServiceBrowser;

class ReceiverAnnouncement : public ::testing::Test, public testing::ControllerParts {
 protected:
  void SetUp() override {
    const QString problem = world.startBus();
    if (!problem.isEmpty()) GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(world.startDaemon());
    store = omvia::app::testing::freshStore();
    store->setReceiverName("Studio");
    ReceiverController::Options options;
    options.usbBridge.reset();
    controller = std::make_unique<ReceiverController>(*store, native, webrtc, nullptr, options);
  }

  test_support::AvahiWorld world;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
};

TEST_F(ReceiverAnnouncement, FollowsPinNameAndShutdown) {
  ServiceBrowser browser(world);
  runTask(controller->start());
  const QString port = QString::number(controller->port());
  const std::set<QString> attributes = {"id=" + store->receiverId(), "v=1", "product=Omvia", "pin=1"};
  const auto seen = browser.waitForResolved("Studio", [](const BrowsedService&) { return true; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->port, controller->port());
  EXPECT_EQ(seen->txt, attributes);

  // The PIN is no longer asked: the record says so.
  runTask(controller->setRequirePin(false));
  EXPECT_TRUE(resolveAfresh(world, "Studio", [](const BrowsedService& s) { return s.txt.contains("pin=0"); }));

  // A rename restarts the server: the old name says goodbye, the new one appears.
  runTask(controller->rename("Studio B"));
  EXPECT_TRUE(browser.waitForGone("Studio"));
  const auto renamed = browser.waitForResolved("Studio B", [](const BrowsedService&) { return true; });
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->port, controller->port());

  runTask(controller->shutdown());
  EXPECT_TRUE(browser.waitForGone("Studio B"));
  controller.reset();
}

}  // namespace
}  // namespace omvia::app
