// Windows: the named mutex decides which receiver is first. A later start
// asks the first one to raise its window, as on other systems, so the
// application knows its window is shown; when it cannot be asked, the window
// is brought to the front directly.
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <memory>
#include <windows.h>

#include "instance_lock_windows.h"
#include "single_instance.h"

namespace host {

namespace {
constexpr auto kRaiseRequest = "raise\n";
std::unique_ptr<windows::InstanceMutex> heldMutex;  // open for the life of the process
}  // namespace

// The pipe names of local sockets are machine-wide: the user name keeps
// sessions apart.
SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), socketName_(QStringLiteral("%1-%2").arg(name, qEnvironmentVariable("USERNAME"))) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
  auto mutex = std::make_unique<windows::InstanceMutex>();
  if (!mutex->first()) {
    // The first instance may take the foreground from this one.
    AllowSetForegroundWindow(ASFW_ANY);
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (socket.waitForConnected(1000)) {
      socket.write(kRaiseRequest);
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
    } else {
      windows::ActivateWindow();
    }
    return false;
  }
  heldMutex = std::move(mutex);
  listenForRaise();
  return true;
}

}  // namespace host
