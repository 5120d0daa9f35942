// The USB bridge with the real adb where the tool can run without a phone,
// and with a stand-in adb (tests/fixtures/adb_stand_in.sh) for everything
// that needs attached phones, which no test machine has.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "adb_bridge.h"
#include "run_task.h"

namespace omvia::app {
namespace {

using test_support::runTask;

QStringList capturedMessages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text) { capturedMessages << text; }

class EnvironmentScope {
 public:
  void set(const char* name, const QByteArray& value) {
    saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
    qputenv(name, value);
  }
  void unset(const char* name) {
    saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
    qunsetenv(name);
  }
  ~EnvironmentScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      const auto& [name, value, wasSet] = *it;
      if (wasSet) qputenv(name, value); else qunsetenv(name);
    }
  }

 private:
  std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QStringList readLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The stand-in as "adb", first on PATH; nothing else where the bridge looks.
class StandInAdb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.isValid() && bin_.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(OMVIA_ADB_STAND_IN), bin_.filePath("adb")));
    env_.set("PATH", (bin_.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
    env_.set("OMVIA_ADB_STAGE", stage_.path().toUtf8());
    env_.unset("ANDROID_HOME");
    env_.unset("ANDROID_SDK_ROOT");
    capturedMessages.clear();
    previousHandler_ = qInstallMessageHandler(captureMessage);
  }
  void TearDown() override { qInstallMessageHandler(previousHandler_); }

  AdbBridge::Options options() {
    AdbBridge::Options options;
    options.interval = std::chrono::hours(1);  // the tests poll themselves
    // Long enough for a shell script on a loaded machine, short for a test.
    options.commandLimit = std::chrono::milliseconds(2000);
    options.programDir = emptyDir_.path();
    return options;
  }
  QStringList reverseCalls() {
    QStringList calls = readLines(stage_.filePath("calls")).filter(QStringLiteral(" reverse "));
    const QStringList fresh = calls.mid(reverseCallsSeen_);
    reverseCallsSeen_ = calls.size();
    return fresh;
  }

  QTemporaryDir stage_;
  QTemporaryDir bin_;
  QTemporaryDir emptyDir_;
  EnvironmentScope env_;
  QtMessageHandler previousHandler_ = nullptr;
  qsizetype reverseCallsSeen_ = 0;
};

TEST_F(StandInAdb, ForwardsEachNewPhoneOnceAndFollowsThemComingAndGoing) {
  struct Step {
    const char* listing;
    int exitCode;
    const char* failingSerial;
    QSet<QString> devices;
    QStringList reverses;
  };
  const QString header = QStringLiteral("List of devices attached\n");
  const Step steps[] = {
      // an unauthorised phone is neither counted nor forwarded
      {"A1\tdevice\nB2\tunauthorized\n\n", 0, "", {"A1"}, {"-s A1 reverse tcp:47801 tcp:47801"}},
      // once the user accepts the prompt it is
      {"A1\tdevice\nB2\tdevice\n", 0, "", {"A1", "B2"}, {"-s B2 reverse tcp:47801 tcp:47801"}},
      // unplugged
      {"B2\tdevice\n", 0, "", {"B2"}, {}},
      // plugged in again (with Windows line ends); C3's forwarding fails
      {"A1\tdevice\r\nB2\tdevice\r\nC3\tdevice\r\n", 0, "C3", {"A1", "B2"},
       {"-s A1 reverse tcp:47801 tcp:47801", "-s C3 reverse tcp:47801 tcp:47801"}},
      // and is tried again
      {"A1\tdevice\nB2\tdevice\nC3\tdevice\nD4\toffline\n", 0, "", {"A1", "B2", "C3"},
       {"-s C3 reverse tcp:47801 tcp:47801"}},
      // a failing adb says nothing about the phones
      {"error: protocol fault (couldn't read status): Success\n", 1, "", {"A1", "B2", "C3"}, {}},
      // nor does output that is not text
      {"A1\xff\xfe\tdevice\n", 0, "", {"A1", "B2", "C3"}, {}},
      // all gone
      {"\n", 0, "", {}, {}},
  };
  AdbBridge bridge(47801, nullptr, options());
  writeFile(stage_.filePath("devices"), header.toUtf8());
  runTask(bridge.start());
  ASSERT_EQ(bridge.adbPath(), QStringLiteral("adb"));
  EXPECT_TRUE(bridge.polling());
  EXPECT_TRUE(reverseCalls().isEmpty());

  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(step++);
    writeFile(stage_.filePath("devices"), header.toUtf8() + s.listing);
    writeFile(stage_.filePath("devices.rc"), QByteArray::number(s.exitCode));
    QFile::remove(stage_.filePath("fail-C3"));
    if (*s.failingSerial) writeFile(stage_.filePath(QStringLiteral("fail-") + s.failingSerial), {});
    runTask(bridge.pollNow());
    EXPECT_EQ(bridge.devices(), s.devices);
    EXPECT_EQ(reverseCalls(), s.reverses);
  }
  // Nothing of this is worth a line in the user's log.
  EXPECT_TRUE(capturedMessages.isEmpty()) << capturedMessages.join('\n').toStdString();
}

TEST_F(StandInAdb, AHangingAdbIsCutOffAndTheNextPollWorks) {
  writeFile(stage_.filePath("devices"), "List of devices attached\nA1\tdevice\n");
  AdbBridge bridge(47800, nullptr, options());
  runTask(bridge.start());
  ASSERT_EQ(bridge.devices(), QSet<QString>{"A1"});

  writeFile(stage_.filePath("hang"), {});
  runTask(bridge.pollNow(), 8000);  // bounded by the command limit, not by adb
  EXPECT_EQ(bridge.devices(), QSet<QString>{"A1"});

  QFile::remove(stage_.filePath("hang"));
  writeFile(stage_.filePath("devices"), "List of devices attached\nA1\tdevice\nZ9\tdevice\n");
  runTask(bridge.pollNow());
  EXPECT_EQ(bridge.devices(), (QSet<QString>{"A1", "Z9"}));
}

TEST_F(StandInAdb, ANewServerPortForwardsEveryPhoneAgain) {
  writeFile(stage_.filePath("devices"), "List of devices attached\nA1\tdevice\n");
  AdbBridge bridge(47800, nullptr, options());
  runTask(bridge.start());
  reverseCalls();
  bridge.setPort(47803);
  runTask(bridge.pollNow());
  EXPECT_EQ(reverseCalls(), QStringList{"-s A1 reverse tcp:47803 tcp:47803"});
  EXPECT_EQ(bridge.devices(), QSet<QString>{"A1"});
}

TEST_F(StandInAdb, TheSdkFolderWinsOverThePath) {
  QTemporaryDir sdk;
  ASSERT_TRUE(QDir(sdk.path()).mkpath("platform-tools"));
  const QString sdkAdb = sdk.filePath("platform-tools/adb");
  ASSERT_TRUE(QFile::copy(QStringLiteral(OMVIA_ADB_STAND_IN), sdkAdb));
  env_.set("ANDROID_SDK_ROOT", sdk.path().toUtf8());
  writeFile(stage_.filePath("devices"), "List of devices attached\n");
  AdbBridge bridge(47800, nullptr, options());
  runTask(bridge.start());
  EXPECT_EQ(bridge.adbPath(), sdkAdb);
}

TEST(AdbBridgeWithoutTool, StartsNoPolling) {
  QTemporaryDir emptyBin;
  EnvironmentScope env;
  env.set("PATH", emptyBin.path().toUtf8());
  env.unset("ANDROID_HOME");
  env.unset("ANDROID_SDK_ROOT");
  AdbBridge::Options options;
  options.programDir = emptyBin.path();
  AdbBridge bridge(47800, nullptr, options);
  runTask(bridge.start());
  EXPECT_FALSE(bridge.adbPath().has_value());
  EXPECT_FALSE(bridge.polling());
  EXPECT_TRUE(bridge.devices().isEmpty());
}

TEST(AdbCandidates, SearchOrderPerPlatform) {
  QProcessEnvironment env;
  env.insert("ANDROID_HOME", "D:\\android");
  env.insert("ANDROID_SDK_ROOT", "E:\\sdk");
  env.insert("LOCALAPPDATA", "C:\\Users\\Ana\\AppData\\Local");
  env.insert("HOME", "/home/ana");
  EXPECT_EQ(adbCandidatesWindows("C:\\Program Files\\Omvia", env),
            (QStringList{"C:\\Program Files\\Omvia\\platform-tools\\adb.exe", "D:\\android\\platform-tools\\adb.exe",
                         "E:\\sdk\\platform-tools\\adb.exe",
                         "C:\\Users\\Ana\\AppData\\Local\\Android\\Sdk\\platform-tools\\adb.exe"}));
  env.remove("ANDROID_HOME");
  env.remove("LOCALAPPDATA");
  EXPECT_EQ(adbCandidatesWindows("C:\\Omvia", env),
            (QStringList{"C:\\Omvia\\platform-tools\\adb.exe", "E:\\sdk\\platform-tools\\adb.exe"}));
  EXPECT_EQ(adbCandidatesLinux("/opt/omvia", env),
            (QStringList{"/opt/omvia/platform-tools/adb", "E:\\sdk/platform-tools/adb",
                         "/home/ana/Android/Sdk/platform-tools/adb"}));
}

// Debian's adb with no phone attached: found on PATH, polled without a
// device, without a word in the log. Its server runs on a port of its own
// and is stopped at the end.
TEST(RealAdb, PollsQuietlyWithoutPhones) {
  if (QStandardPaths::findExecutable("adb").isEmpty()) GTEST_SKIP() << "adb is not installed";
  EnvironmentScope env;
  env.set("ANDROID_ADB_SERVER_PORT", QByteArray::number(15037 + QCoreApplication::applicationPid() % 1000));
  env.unset("ANDROID_HOME");
  env.unset("ANDROID_SDK_ROOT");
  capturedMessages.clear();
  const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
  {
    QTemporaryDir emptyDir;
    AdbBridge::Options options;
    options.interval = std::chrono::hours(1);
    options.programDir = emptyDir.path();
    AdbBridge bridge(47800, nullptr, options);
    runTask(bridge.start(), 30000);  // the first call starts adb's server
    EXPECT_EQ(bridge.adbPath(), QStringLiteral("adb"));
    runTask(bridge.pollNow());
    EXPECT_TRUE(bridge.devices().isEmpty());
  }
  qInstallMessageHandler(previous);
  QProcess::execute("adb", {"kill-server"});
  EXPECT_TRUE(capturedMessages.isEmpty()) << capturedMessages.join('\n').toStdString();
}

}  // namespace
}  // namespace omvia::app
