// The controller's links besides the pairing code: the USB bridge started on
// the bound port and stopped at shutdown, the firewall check and fix with
// their notices, and a start that goes on when no mDNS responder runs. The
// adb here is the stand-in (tests/fixtures/adb_stand_in.sh): no phone can be
// attached to a test machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../../omvia_native/tests/run_task.h"
#include "controller_parts.h"
#include "fresh_store.h"
#include "signaling_test_client.h"

namespace omvia::app {
namespace {

using feedwire::testing::waitUntil;
using test_support::runTask;

QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; }

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class ReceiverLinks : public ::testing::Test, public testing::ControllerParts {
 protected:
  void SetUp() override {
    store = omvia::app::testing::freshStore();
    ASSERT_TRUE(QFile::copy(QStringLiteral(OMVIA_ADB_STAND_IN), bin.filePath("adb")));
    savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
    qputenv("OMVIA_ADB_STAGE", stage.path().toUtf8());
    writeFile(stage.filePath("devices"), "List of devices attached\nR58N\tdevice\n");
    // ufw on, dropping by default, its rules unreadable to this user.
    ASSERT_TRUE(QDir(etc.path()).mkpath("ufw") && QDir(etc.path()).mkpath("default"));
    writeFile(etc.filePath("ufw/ufw.conf"), "ENABLED=yes\n");
    writeFile(etc.filePath("default/ufw"), "DEFAULT_INPUT_POLICY=\"DROP\"\n");
    writeFile(etc.filePath("port_range"), "32768\t60999\n");
    options.usbBridge->programDir = etc.path();
    options.usbBridge->interval = std::chrono::milliseconds(50);
    options.firewall.etcRoot = etc.path();
    options.firewall.portRangeFile = etc.filePath("port_range");
    options.firewall.elevate = {"false"};  // the user declines the prompt
    logged.clear();
    previousHandler = qInstallMessageHandler(keepMessage);
  }
  void TearDown() override {
    if (controller) runTask(controller->shutdown());
    qInstallMessageHandler(previousHandler);
    qputenv("PATH", savedPath);
  }

  void start() {
    controller = std::make_unique<ReceiverController>(*store, native, webrtc, nullptr, options);
    QObject::connect(controller.get(), &ReceiverController::notice, [this](const Notice& n) { notices.push_back(n); });
    runTask(controller->start());
  }

  QTemporaryDir bin, stage, etc;
  QByteArray savedPath;
  QtMessageHandler previousHandler = nullptr;
  ReceiverController::Options options;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
  std::vector<Notice> notices;
};

TEST_F(ReceiverLinks, UsbBridgeFirewallAndAnnouncementAfterStart) {
  start();

  // USB: the phone's loopback port leads to the port the server bound.
  ASSERT_NE(controller->adb(), nullptr);
  EXPECT_EQ(controller->adb()->port(), controller->port());
  ASSERT_TRUE(waitUntil([&] { return controller->adb()->devices().contains("R58N"); }, 5000));
  QFile calls(stage.filePath("calls"));
  ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
  EXPECT_TRUE(calls.readAll().contains(QStringLiteral("-s R58N reverse tcp:%1 tcp:%1").arg(controller->port()).toUtf8()));

  // Firewall: ufw's rules cannot be read, so no alarm but the rule to add, once.
  ASSERT_TRUE(waitUntil([&] { return !notices.empty(); }, 5000));
  EXPECT_FALSE(controller->firewallBlocked());
  const Notice rule{"firewallTitle", {}, false, QString("sudo ufw allow 47800:47820/tcp && sudo ufw allow 32768:60999/udp")};
  EXPECT_EQ(notices, std::vector<Notice>{rule});
  runTask(controller->checkFirewall());
  EXPECT_EQ(notices.size(), 1u);

  // A declined fix leaves phones blocked and says what to add.
  EXPECT_FALSE(runTask(controller->fixFirewall()));
  EXPECT_TRUE(controller->firewallBlocked());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[1].error);
  EXPECT_EQ(notices[1].detail, rule.detail);

  // No mDNS responder here: the receiver runs on and says so once.
  EXPECT_FALSE(controller->advertiser().established());
  EXPECT_EQ(logged.filter("omvia: mDNS advertise failed:").size(), 1) << logged.join('\n').toStdString();

  runTask(controller->shutdown());
  EXPECT_FALSE(controller->adb()->polling());
  controller.reset();
}

}  // namespace
}  // namespace omvia::app
