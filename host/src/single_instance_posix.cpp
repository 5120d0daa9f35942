#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

#include "single_instance.h"

namespace host {

namespace {
// The user's runtime folder is private to the session; fall back to the temp
// folder with the user id in the name.
QString instanceFolder() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  return QDir::tempPath();
}
constexpr auto kRaiseRequest = "raise\n";
}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
  const QString base = QStringLiteral("%1/%2-%3").arg(instanceFolder(), name).arg(getuid());
  lockPath_ = base + QStringLiteral(".lock");
  socketName_ = base + QStringLiteral(".sock");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
  lock_ = std::make_unique<QLockFile>(lockPath_);
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
  if (!lock_->tryLock(0)) {
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (socket.waitForConnected(1000)) {
      socket.write(kRaiseRequest);
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
    }
    return false;
  }
  QLocalServer::removeServer(socketName_);
  listenForRaise();
  return true;
}

}  // namespace host
