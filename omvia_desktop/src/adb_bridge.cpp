#include "adb_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include "background_task.h"
#include "child_process.h"

namespace omvia::app {

namespace {

QStringList sdkCandidates(const QString& programDir, const QProcessEnvironment& env, const QString& tool,
                          const QString& userSdk, QChar separator) {
  QStringList candidates = {programDir + separator + "platform-tools" + separator + tool};
  for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    if (env.contains(variable)) {
      candidates << env.value(variable) + separator + "platform-tools" + separator + tool;
    }
  }
  if (!userSdk.isEmpty()) candidates << userSdk + separator + "platform-tools" + separator + tool;
  return candidates;
}

#if defined(Q_OS_WIN)
const QString kAdbCommand = QStringLiteral("adb.exe");
QStringList adbCandidates(const QString& dir, const QProcessEnvironment& env) { return adbCandidatesWindows(dir, env); }
#else
const QString kAdbCommand = QStringLiteral("adb");
QStringList adbCandidates(const QString& dir, const QProcessEnvironment& env) { return adbCandidatesLinux(dir, env); }
#endif

}  // namespace

QStringList adbCandidatesWindows(const QString& programDir, const QProcessEnvironment& env) {
  const QString local = env.value("LOCALAPPDATA");
  return sdkCandidates(QDir::toNativeSeparators(programDir), env, "adb.exe",
                       local.isEmpty() ? QString() : local + "\\Android\\Sdk", '\\');
}

QStringList adbCandidatesLinux(const QString& programDir, const QProcessEnvironment& env) {
  const QString home = env.value("HOME");
  return sdkCandidates(programDir, env, "adb", home.isEmpty() ? QString() : home + "/Android/Sdk", '/');
}

QStringList onlineAdbDevices(const QString& output) {
  QStringList serials;
  const QStringList lines = output.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    // "SERIAL\tdevice"; "unauthorized", "offline" and the like end otherwise.
    if (!line.endsWith(QStringLiteral("device"))) continue;
    const QString serial = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    if (!serial.isEmpty() && serial != line) serials << serial;
  }
  return serials;
}

AdbBridge::AdbBridge(int port, QObject* parent, Options options)
    : QObject(parent), port_(port), options_(std::move(options)) {
  timer_.setInterval(options_.interval);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // A poll still waiting for a slow adb is not joined by another one: they
    // would forward the same phone twice and pile up processes.
    if (!ticking_) guarded(_tick(), "USB poll");
  });
}

QCoro::Task<> AdbBridge::start() {
  QPointer<AdbBridge> self(this);  // the owner may go while adb runs
  auto found = co_await _findAdb();
  if (!self) co_return;
  adbPath_ = std::move(found);
  if (!adbPath_) co_return;
  emit changed();
  timer_.start();
  co_await _tick();
}

void AdbBridge::stop() { timer_.stop(); }

void AdbBridge::setPort(int port) {
  if (port == port_) return;
  port_ = port;
  // Every phone forwards to the old port: the next poll sets each up anew.
  devices_.clear();
  emit changed();
}

QCoro::Task<std::optional<QString>> AdbBridge::_findAdb() {
  const QString dir = options_.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : options_.programDir;
  for (const QString& candidate : adbCandidates(dir, QProcessEnvironment::systemEnvironment())) {
    if (QFileInfo(candidate).isFile()) co_return candidate;
  }
  const QStringList versionArguments = {QStringLiteral("version")};
  const auto version = co_await runChild(kAdbCommand, versionArguments, options_.commandLimit);
  if (version && version->exitCode == 0) co_return kAdbCommand;
  co_return std::nullopt;
}

QCoro::Task<> AdbBridge::_tick() {
  ticking_ = true;
  // The owner may go while adb runs: after every wait, only go on if the
  // bridge is still there.
  QPointer<AdbBridge> self(this);
  struct EndOfPoll {
    QPointer<AdbBridge>& bridge;
    ~EndOfPoll() {
      if (!bridge) return;
      bridge->ticking_ = false;
      emit bridge->polled();
    }
  } endOfPoll{self};

  const QString adb = *adbPath_;
  const std::chrono::milliseconds limit = options_.commandLimit;
  const QStringList devicesArguments = {QStringLiteral("devices")};
  const auto listing = co_await runChild(adb, devicesArguments, limit);
  if (!self) co_return;
  // A tool that fails, hangs or prints what is not text says nothing about
  // the phones: the ones set up stay counted until a listing says otherwise.
  if (!listing || listing->exitCode != 0) co_return;
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(listing->output);
  if (utf8.hasError()) co_return;

  const QStringList current = onlineAdbDevices(text);
  bool changedSet = false;
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (current.contains(*it)) {
      ++it;
    } else {
      it = devices_.erase(it);
      changedSet = true;
    }
  }
  const QString forward = QStringLiteral("tcp:%1").arg(port_);
  for (const QString& serial : current) {
    if (devices_.contains(serial)) continue;
    const QStringList reverseArguments = {QStringLiteral("-s"), serial, QStringLiteral("reverse"), forward, forward};
    const auto reverse = co_await runChild(adb, reverseArguments, limit);
    if (!self) co_return;
    // A phone whose forwarding fails is tried again at the next poll.
    if (reverse && reverse->exitCode == 0) {
      devices_.insert(serial);
      changedSet = true;
    }
  }
  if (changedSet) emit changed();
}

}  // namespace omvia::app
