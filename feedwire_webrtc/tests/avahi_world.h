// A private Avahi world for tests: a system bus of the test's own, and an
// avahi-daemon on it inside a network namespace with one veth pair, so
// nothing reaches or comes from the machine's own network and services. An
// avahi-browse process watches as a phone would.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace test_support {

// The process inside the namespaces of "unshare --fork": unshare's one child.
qint64 namespacePid(const QProcess& unshare);
// Stops a daemon started as the one child of "unshare --fork --kill-child".
void stopUnshared(QProcess& unshare);

// Spins the event loop until `done` holds or `ms` pass; returns `done()`.
bool spinUntil(const std::function<bool()>& done, int ms);

class AvahiWorld {
 public:
  AvahiWorld();
  ~AvahiWorld();

  // Empty when the world can run here, else why not (needs root for the
  // namespaces). `forThisProcess` sets DBUS_SYSTEM_BUS_ADDRESS for this
  // process: then call it before anything talks to the system bus.
  QString startBus(bool forThisProcess = true);
  // Starts the daemon and waits until it serves. `linkedTo`: this world is a
  // second host on the same link as that (running) world's daemon.
  bool startDaemon(AvahiWorld* linkedTo = nullptr);
  void stopDaemon();
  QProcessEnvironment environment() const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> bus_;
  std::unique_ptr<QProcess> daemon_;
  QString busAddress_;
};

// One service as avahi-browse resolved it.
struct BrowsedService {
  QString name;
  int port = 0;
  std::set<QString> txt;  // "key=value"
};

class ServiceBrowser {
 public:
  // `watch` follows the network until destroyed; `once` lists what is there
  // now and ends.
  enum class Mode { watch, once };
  explicit ServiceBrowser(const AvahiWorld& world, Mode mode = Mode::watch);
  ~ServiceBrowser();

  // Waits until a `once` browser has ended.
  bool waitForEnd(int ms);
  const std::map<QString, BrowsedService>& resolved() const { return resolved_; }

  // Waits until a service of that name is resolved and `accept` takes it.
  std::optional<BrowsedService> waitForResolved(const QString& name, const std::function<bool(const BrowsedService&)>& accept,
                                                int ms = 10000);
  // Waits until the browser has seen the service leave.
  bool waitForGone(const QString& name, int ms = 10000);
  // The names listed right now.
  std::set<QString> present() const { return present_; }

 private:
  void read();

  QProcess process_;
  QByteArray pending_;
  std::set<QString> present_;
  std::map<QString, BrowsedService> resolved_;
};

// A browser that follows the network resolves each service once, when it
// appears; a changed record of a service it already lists is seen by a fresh
// one. Browses afresh until `accept` takes the service named `name`.
std::optional<BrowsedService> resolveAfresh(const AvahiWorld& world, const QString& name,
                                            const std::function<bool(const BrowsedService&)>& accept, int ms = 10000);

}  // namespace test_support
