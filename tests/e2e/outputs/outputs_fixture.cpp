/*
 * Runs the receiver as a child process against a private PipeWire daemon and turns its printed
 * lines and the PipeWire graph into answers the tests can check. Preferences go to the settings
 * file first, then the receiver starts, then a phone pairs with the port and PIN it reports. The
 * helpers that read the receiver's lines use the shared `receiver` pointer, so they need
 * startReceiver() first; log() alone copes without one. The camera checks ask pw-dump instead.
 */
#include "outputs_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>

namespace e2e {

void OutputsTest::SetUp() {
  // The base comes first because `daemon` is read below. Child processes inherit the variable, so
  // pw-dump looks at the same daemon.
  PrivatePipeWireTest::SetUp();
  ensureApplication();
  // The receiver gets its own XDG_RUNTIME_DIR; this points it at the daemon.
  ::setenv("PIPEWIRE_RUNTIME_DIR", daemon->RuntimeDir().c_str(), 1);
}

void OutputsTest::storePreference(const QString& key, const QVariant& value) {
  // The destructor writes pending changes, so the value is in the file once this returns.
  QSettings preferences(home.filePath(".config/Omvia/Omvia.conf"), QSettings::IniFormat);
  preferences.setValue(key, value);
}

ReceiverProcess& OutputsTest::startReceiver(const QString& program) {
  // The browser phone's page has an origin of its own, which the receiver refuses unless listed.
  storePreference(QStringLiteral("allowedOrigins"), QStringList{feedwire::testing::PhoneSim::kOrigin});
  receiver = std::make_unique<ReceiverProcess>(program.isEmpty() ? QStringLiteral(OMVIA_DESKTOP_PATH) : program,
                                               home.path());
  return *receiver;
}

std::unique_ptr<feedwire::testing::PhoneSim> OutputsTest::pairPhone(const QStringList& extra) {
  int port = 0;
  QString pin;
  // Failures here do not stop the test: the simulator is returned even when it was not admitted.
  EXPECT_TRUE(receiver->pairing(port, pin)) << log();
  auto sim = std::make_unique<feedwire::testing::PhoneSim>(
      QStringList{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port), "--pin", pin, "--timeout", "90"} + extra);
  EXPECT_TRUE(sim->started()) << sim->failure().toStdString();
  EXPECT_TRUE(sim->next("welcome").has_value()) << "the phone was not admitted";
  return sim;
}

bool OutputsTest::phoneStreaming(int width, int height) {
  // The rate must start with 1 to 9: "30 fps 640x360" matches, "0 fps 640x360" does not.
  return receiver->line(QStringLiteral("omvia: pipeline ([1-9]\\d*) fps %1x%2").arg(width).arg(height)).hasMatch();
}

namespace {

// The PipeWire graph's object of the node "Omvia Camera"; empty when absent.
QJsonObject cameraNode() {
  QProcess dump;
  dump.start(QStringLiteral("pw-dump"), {});
  // A dump that fails or takes over 10 s gives the same empty object as an absent node.
  if (!dump.waitForFinished(10000)) return {};
  for (const QJsonValue& object : QJsonDocument::fromJson(dump.readAllStandardOutput()).array()) {
    const QJsonObject info = object.toObject()["info"].toObject();
    if (info["props"].toObject()["node.name"].toString() == QStringLiteral("Omvia Camera")) return info;
  }
  return {};
}

}  // namespace

bool OutputsTest::cameraNodeExists() { return !cameraNode().isEmpty(); }

bool OutputsTest::cameraNodeOffers(int width, int height) {
  for (const QJsonValue& format : cameraNode()["params"].toObject()["EnumFormat"].toArray()) {
    const QJsonObject size = format.toObject()["size"].toObject();
    // A missing width or height reads as 0, so such a format does not match.
    if (size["width"].toInt() == width && size["height"].toInt() == height) return true;
  }
  return false;
}

QString OutputsTest::noticeDetail(const QString& key, int timeoutMs) {
  const auto match = receiver->line(QStringLiteral("omvia: notice %1 \u2013 (.*)").arg(key), timeoutMs);
  // Empty when no such notice came in time, but also when its detail is empty.
  return match.hasMatch() ? match.captured(1) : QString();
}

std::string OutputsTest::log() const {
  if (!receiver) return {};
  // Whether the receiver still runs tells a hang from a crash.
  const QProcess& process = receiver->process();
  QString state = QStringLiteral("\n--- the receiver is running ---");
  // The exit status and code mean something only once the process has ended.
  if (process.state() == QProcess::NotRunning) {
    state = process.exitStatus() == QProcess::CrashExit
                ? QStringLiteral("\n--- the receiver crashed ---")
                : QStringLiteral("\n--- the receiver ended with code %1 ---").arg(process.exitCode());
  }
  return (receiver->output() + QStringLiteral("\n--- standard error ---\n") + receiver->errors() + state)
      .toStdString();
}

}  // namespace e2e
