// The USB link for Android phones: through the Android Debug Bridge tool, each
// attached phone (USB debugging on and this computer accepted) gets a reverse
// forwarding of its own loopback port to the receiver's signaling port, so it
// reaches the receiver over the cable without any network.
#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

namespace omvia::app {

struct AdbBridgeOptions {
  std::chrono::milliseconds interval{3000};
  // One adb command may take this long; a hanging one is killed.
  std::chrono::milliseconds commandLimit{10000};
  // The folder searched for "platform-tools/adb"; empty: the program's own.
  QString programDir;
};

// Where the tool may be, in search order: "platform-tools" beside the
// program, under ANDROID_HOME and ANDROID_SDK_ROOT, then the SDK's default
// place for the user. The Windows and the Linux forms.
QStringList adbCandidatesWindows(const QString& programDir, const QProcessEnvironment& env);
QStringList adbCandidatesLinux(const QString& programDir, const QProcessEnvironment& env);

// The serials of the online, authorised devices in the output of
// "adb devices" (the first line is its header).
QStringList onlineAdbDevices(const QString& output);

class AdbBridge : public QObject {
  Q_OBJECT

 public:
  using Options = AdbBridgeOptions;

  explicit AdbBridge(int port, QObject* parent = nullptr, Options options = {});

  // Finds the tool; when found, polls at once and then every interval.
  QCoro::Task<> start();
  // Stops polling; forwardings already on the phones stay.
  void stop();
  // One poll now, besides the timer's.
  QCoro::Task<> pollNow() { return _tick(); }
  bool polling() const { return timer_.isActive(); }

  // The signaling server moved to another port: phones are forwarded anew.
  void setPort(int port);
  int port() const { return port_; }
  // The tool's path or command name; none until start() found it.
  const std::optional<QString>& adbPath() const { return adbPath_; }
  // The phones whose forwarding is set up and that are still attached.
  const QSet<QString>& devices() const { return devices_; }

 signals:
  // The tool was found or the set of devices changed.
  void changed();
  // A poll has ended, whatever its outcome.
  void polled();

 private:
  QCoro::Task<std::optional<QString>> _findAdb();
  QCoro::Task<> _tick();

  int port_;
  Options options_;
  std::optional<QString> adbPath_;
  QSet<QString> devices_;
  QTimer timer_;
  bool ticking_ = false;
};

}  // namespace omvia::app
