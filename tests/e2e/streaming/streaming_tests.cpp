// The real receiver started headless, a phone from the browser simulator
// paired with the printed PIN: the phone's video reaches the native pipeline
// (the receiver's status lines say so), commands on the receiver's standard
// input reach the phone, and without the native plug-in the receiver still
// takes the phone's video.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "receiver_peer_phone_sim.h"
#include "receiver_process.h"
#include "signaling_test_client.h"

namespace {

using feedwire::Json;
using feedwire::testing::PhoneSim;
using feedwire::testing::waitUntil;

std::unique_ptr<PhoneSim> pairPhone(int port, const QString& pin, const QString& codec) {
  auto sim = std::make_unique<PhoneSim>(QStringList{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port), "--pin",
                                                    pin, "--codec", codec, "--width", "640", "--height", "360",
                                                    "--timeout", "60"});
  EXPECT_TRUE(sim->started()) << sim->failure().toStdString();
  EXPECT_TRUE(sim->next("welcome").has_value()) << "the phone was not admitted with the printed PIN";
  return sim;
}

// A preference of the receiver, written before its first start.
void storePreference(const QString& home, const QString& key, const QVariant& value) {
  QSettings preferences(home + "/.config/Omvia/Omvia.conf", QSettings::IniFormat);
  preferences.setValue(key, value);
}

// Output settings in the receiver's preferences before its first start.
void storeOutput(const QString& home, const QString& json) { storePreference(home, "output", json); }

// The receiver refuses web pages unless told otherwise; the simulator is one.
void allowPhoneSim(const QString& home) { storePreference(home, "allowedOrigins", QStringList{PhoneSim::kOrigin}); }

// A folder holding a copy of the program and links to the modules that are
// named, as an installation with only those modules would.
QString programWith(const QTemporaryDir& bin, const QStringList& modules) {
  const QString program = bin.filePath("omvia_desktop");
  EXPECT_TRUE(QFile::copy(OMVIA_DESKTOP_PATH, program));
  for (const QString& module : modules) {
    EXPECT_TRUE(QFile::link(QFileInfo(OMVIA_DESKTOP_PATH).dir().filePath(module), bin.filePath(module)));
  }
  return program;
}

class StreamingReceiver : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(StreamingReceiver, PhoneVideoReachesThePipelineAndCommandsReachThePhone) {
  e2e::ensureApplication();
  const QString codec = GetParam();
  QTemporaryDir home;
  allowPhoneSim(home.path());
  e2e::ReceiverProcess receiver(OMVIA_DESKTOP_PATH, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.output().toStdString();
  auto sim = pairPhone(port, pin, codec);

  const QString codecName = codec == "vp8" ? "VP8" : "H264";
  auto phoneLine = receiver.line(QStringLiteral("omvia: phone Phone simulator 640x360 ([1-9]\\d*) fps ") + codecName +
                                 QStringLiteral(" .*"));
  EXPECT_TRUE(phoneLine.hasMatch()) << receiver.output().toStdString();
  auto pipelineLine = receiver.line(QStringLiteral("omvia: pipeline ([1-9]\\d*) fps 640x360"));
  EXPECT_TRUE(pipelineLine.hasMatch()) << "no frames reach the native pipeline\n" << receiver.output().toStdString();

  receiver.command(R"(control {"torch":true})");
  auto control = sim->next("control");
  ASSERT_TRUE(control.has_value()) << receiver.errors().toStdString();
  EXPECT_EQ((*control)["patch"], (Json{{"torch", true}}));
  EXPECT_TRUE(sim->next("state", [](const Json& s) { return s["settings"].value("torch", false); }).has_value());

  receiver.command("action nextLens");
  auto action = sim->next("action");
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ((*action)["name"], "nextLens");
  EXPECT_TRUE(sim->next("lens").has_value());

  // A command that cannot run is refused with a reason and changes nothing.
  receiver.command("control {not json");
  EXPECT_TRUE(waitUntil([&] { return receiver.errors().contains("omvia: not a JSON object"); }));
  EXPECT_FALSE(sim->next("control", {}, 300).has_value());

  EXPECT_EQ(receiver.terminate(), 0);
  EXPECT_TRUE(sim->next("closed").has_value()) << "the phone was not told the receiver stopped";
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamingReceiver, ::testing::Values("h264", "vp8"));

TEST(StreamingReceiverWithoutNativePlugin, ShowsThePhoneAndReportsTheMissingFrameTap) {
  e2e::ensureApplication();
  // The program alone with the WebRTC module: no video plug-in beside it.
  QTemporaryDir bin;
  const QString program = programWith(bin, {"libwebrtc_plugin.so"});

  QTemporaryDir home;
  allowPhoneSim(home.path());
  e2e::ReceiverProcess receiver(program, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.output().toStdString() << receiver.errors().toStdString();
  auto sim = pairPhone(port, pin, "h264");
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: phone Phone simulator 640x360 ([1-9]\\d*) fps H264 .*")).hasMatch())
      << receiver.output().toStdString();
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: pipeline no frames \\(frame tap missing\\)")).hasMatch());

  receiver.command(R"(control {"zoom":2})");
  auto control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"zoom", 2}}));
  EXPECT_EQ(receiver.terminate(), 0);
}

TEST(StreamingReceiverWithAutoFraming, LoadsTheSegmentationModelBesideTheProgram) {
  e2e::ensureApplication();
  QTemporaryDir home;
  allowPhoneSim(home.path());
  storeOutput(home.path(), R"({"autoFrame":true})");
  e2e::ReceiverProcess receiver(OMVIA_DESKTOP_PATH, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.output().toStdString();
  auto sim = pairPhone(port, pin, "h264");
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: pipeline ([1-9]\\d*) fps 640x360")).hasMatch())
      << receiver.output().toStdString();
  EXPECT_FALSE(receiver.output().contains("segmenterFailed")) << receiver.output().toStdString();
  EXPECT_EQ(receiver.terminate(), 0);
}

TEST(StreamingReceiverWithAutoFraming, WithoutTheModelSaysSoAndStillStreams) {
  e2e::ensureApplication();
  QTemporaryDir bin;  // the modules, but no data folder with the model
  const QString program = programWith(bin, {"libwebrtc_plugin.so", "libomvia_native_plugin.so"});
  QTemporaryDir home;
  allowPhoneSim(home.path());
  storeOutput(home.path(), R"({"autoFrame":true})");
  e2e::ReceiverProcess receiver(program, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.output().toStdString();
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: notice segmenterFailed \u2013 .+"), 5000).hasMatch())
      << receiver.output().toStdString();
  auto sim = pairPhone(port, pin, "h264");
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: notice connectedTo Phone simulator")).hasMatch());
  EXPECT_TRUE(receiver.line(QStringLiteral("omvia: pipeline ([1-9]\\d*) fps 640x360")).hasMatch())
      << receiver.output().toStdString();
  EXPECT_EQ(receiver.terminate(), 0);
}
