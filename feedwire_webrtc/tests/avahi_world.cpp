/*
 * Builds the isolated Avahi setup the tests run against and drives its external processes.
 * AvahiWorld starts a private bus first, since the daemon and the browsers find it through
 * environment(), which hands out busAddress_; startBus() therefore comes before startDaemon(). The
 * daemon runs from a shell script in fresh namespaces, and a second world can be linked to the
 * first by moving one veth end across. ServiceBrowser turns avahi-browse output into present_ and
 * resolved_, and its waits spin the event loop because that output arrives through a Qt signal.
 */
#include "avahi_world.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <signal.h>
#include <unistd.h>

namespace test_support {

namespace {

// startBus() puts its temporary directory in place of %1. The open policy lets the daemon claim
// its name on this bus without any policy file being installed.
constexpr auto kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

// %1 is the host name and %2 the one interface to serve, which keeps announcements on the veth
// pair.
constexpr auto kAvahiConfig = R"([server]
host-name=%1
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=%2
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// The daemon's own network: loopback and one end of a veth pair, and a
// private /run so its pid file and socket meet no other daemon's. The other
// end stays beside it, or goes to a second host's namespace.
constexpr auto kNamespaceScript = R"(set -e
ip link set lo up
ip link add omvia0 type veth peer name omvia1
ip addr add 10.47.0.1/24 dev omvia0
ip link set omvia1 up
ip link set omvia0 multicast on up
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon
exec "$0" --no-chroot --no-drop-root --no-rlimits -f "$1"
)";

// The second host: waits (bounded) for the pair's other end to be moved in.
constexpr auto kPeerNamespaceScript = R"(set -e
ip link set lo up
i=0
until ip link show omvia1 >/dev/null 2>&1; do
  i=$((i+1)); [ $i -lt 200 ] || exit 1; sleep 0.05
done
ip addr add 10.47.0.2/24 dev omvia1
ip link set omvia1 multicast on up
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon
exec "$0" --no-chroot --no-drop-root --no-rlimits -f "$1"
)";

bool writeFile(const QString& path, const QString& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// avahi-browse -p writes names with \DDD escapes (decimal byte values).
QString unescape(const QString& field) {
  // Works on bytes, not characters, because one UTF-8 character may be spread over several
  // escapes: \195\169 gives the two bytes of "é".
  QByteArray out;
  const QByteArray in = field.toUtf8();
  for (qsizetype i = 0; i < in.size(); ++i) {
    bool ok = false;
    // "My\032Phone" becomes "My Phone". A backslash without a three-character number behind it
    // leaves ok false and is copied as it stands.
    const int value = in[i] == '\\' && i + 3 < in.size() ? in.mid(i + 1, 3).toInt(&ok) : 0;
    if (ok) {
      out.append(char(value));
      i += 3;
    } else {
      out.append(in[i]);
    }
  }
  return QString::fromUtf8(out);
}

}  // namespace

// Gives 0 when unshare is not running or has not forked yet, as the empty text does not parse as a
// number.
qint64 namespacePid(const QProcess& unshare) {
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(unshare.processId()));
  const QByteArray child = children.open(QIODevice::ReadOnly) ? children.readAll().trimmed() : QByteArray();
  return child.split(' ').first().toLongLong();
}

void stopUnshared(QProcess& unshare) {
  if (unshare.state() == QProcess::NotRunning) return;
  // unshare waits out SIGTERM itself: the daemon, its only child, gets it.
  const qint64 child = namespacePid(unshare);
  // The check for a positive pid matters: kill() with 0 would signal this test's own process
  // group.
  if (child > 0 && ::kill(static_cast<pid_t>(child), SIGTERM) == 0 && unshare.waitForFinished(5000)) return;
  unshare.kill();  // --kill-child takes the daemon along
  unshare.waitForFinished(5000);
}

// The condition is polled every 10 ms and evaluated once more after the loop, so `done` must bear
// repeated calls and still hold at the end. One that holds from the start returns without
// spinning.
bool spinUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  tick.start(10);
  if (!done()) loop.exec();
  return done();
}

AvahiWorld::AvahiWorld() = default;

AvahiWorld::~AvahiWorld() {
  stopDaemon();
  if (bus_) {
    bus_->kill();
    bus_->waitForFinished(5000);
  }
}

QString AvahiWorld::startBus(bool forThisProcess) {
  if (geteuid() != 0) return QStringLiteral("needs root for a network namespace");
  // A trial run with a command that does nothing, so that a machine without namespace support
  // yields a reason here and not a failed daemon later.
  if (QProcess::execute(QStringLiteral("unshare"), {"--net", "--mount", "true"}) != 0) {
    return QStringLiteral("cannot make network namespaces here");
  }
  const QString dir = dir_.path();
  if (!writeFile(dir + "/bus.conf", QString::fromUtf8(kBusConfig).arg(dir)) ||
      !writeFile(dir + "/avahi.conf", QString::fromUtf8(kAvahiConfig).arg("omvia-test", "omvia0")) ||
      !writeFile(dir + "/peer.conf", QString::fromUtf8(kAvahiConfig).arg("omvia-peer", "omvia1"))) {
    return QStringLiteral("cannot write the configuration");
  }
  bus_ = std::make_unique<QProcess>();
  // --nofork keeps the bus as our direct child, which lets the destructor kill it.
  bus_->start(QStringLiteral(OMVIA_DBUS_DAEMON), {"--config-file=" + dir + "/bus.conf", "--nofork", "--print-address=1"});
  if (!bus_->waitForStarted(5000)) return QStringLiteral("dbus-daemon does not start");
  // The address may arrive in pieces, so reading goes on to the newline, with up to 5 s for each
  // piece.
  QByteArray line;
  while (!line.contains('\n') && bus_->waitForReadyRead(5000)) line += bus_->readAllStandardOutput();
  busAddress_ = QString::fromUtf8(line).trimmed();
  if (busAddress_.isEmpty()) return QStringLiteral("dbus-daemon gave no address");
  if (forThisProcess) qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.toUtf8());
  return {};
}

QProcessEnvironment AvahiWorld::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress_);
  return env;
}

bool AvahiWorld::startDaemon(AvahiWorld* linkedTo) {
  daemon_ = std::make_unique<QProcess>();
  daemon_->setProcessEnvironment(environment());
  daemon_->setProcessChannelMode(QProcess::MergedChannels);
  const char* script = linkedTo ? kPeerNamespaceScript : kNamespaceScript;
  const QString conf = dir_.path() + (linkedTo ? "/peer.conf" : "/avahi.conf");
  // Inside the script, "$0" is the daemon's binary and "$1" its configuration. The script ends in
  // exec, so the daemon takes over the shell's pid and is the very child that namespacePid()
  // finds.
  daemon_->start(QStringLiteral("unshare"), {"--net", "--mount", "--fork", "--kill-child", "sh", "-c",
                                             QString::fromUtf8(script), QStringLiteral(OMVIA_AVAHI_DAEMON), conf});
  if (!daemon_->waitForStarted(5000)) return false;
  if (linkedTo) {
    // unshare makes the namespaces before it forks, so once a child exists there is a network
    // namespace to move the link into. The peer script is meanwhile polling for omvia1.
    if (!spinUntil([&] { return namespacePid(*daemon_) > 0; }, 5000)) return false;
    // The first host's spare end of the pair moves into this host's namespace.
    const QString from = QString::number(namespacePid(*linkedTo->daemon_));
    const QString to = QString::number(namespacePid(*daemon_));
    // Only the network namespace is entered. No pid namespace was made, so the pid in `to` means
    // the same process there.
    if (QProcess::execute("nsenter", {"-t", from, "-n", "ip", "link", "set", "omvia1", "netns", to}) != 0) {
      qWarning("cannot link the two hosts");
      return false;
    }
  }
  QByteArray log;
  // Also stops when the process exits, so a daemon that fails early does not use up the 10 s; the
  // log is therefore checked again below.
  const bool up = spinUntil(
      [&] {
        log += daemon_->readAll();
        return log.contains("Server startup complete") || daemon_->state() == QProcess::NotRunning;
      },
      10000);
  if (!up || !log.contains("Server startup complete")) {
    qWarning("avahi-daemon did not start: %s", log.constData());
    return false;
  }
  return true;
}

void AvahiWorld::stopDaemon() {
  if (!daemon_) return;
  stopUnshared(*daemon_);
  daemon_.reset();
}

ServiceBrowser::ServiceBrowser(const AvahiWorld& world, Mode mode) {
  process_.setProcessEnvironment(world.environment());
  // Connected before the start so that no output is missed.
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
  QStringList arguments = {"--parsable", "--resolve", "--no-db-lookup"};
  if (mode == Mode::once) arguments << "--terminate";
  process_.start(QStringLiteral(OMVIA_AVAHI_BROWSE), arguments << "_omvia._tcp");
  process_.waitForStarted(5000);
}

bool ServiceBrowser::waitForEnd(int ms) {
  return spinUntil([&] { return process_.state() == QProcess::NotRunning; }, ms);
}

ServiceBrowser::~ServiceBrowser() {
  // While process_ is being destroyed the other members are already gone, so a late readyRead must
  // not reach read().
  QObject::disconnect(&process_, nullptr, nullptr, nullptr);
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
}

// Output comes in arbitrary chunks; an unfinished line stays in pending_ for the next call.
void ServiceBrowser::read() {
  pending_ += process_.readAllStandardOutput();
  int end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QString line = QString::fromUtf8(pending_.left(end));
    pending_.remove(0, end + 1);
    // The fields run: event, interface, protocol, name, type, domain, host, address, port, TXT.
    // Splitting comes before unescaping, so an escaped semicolon in a name does not break a field.
    const QStringList f = line.split(';');
    if (f.size() < 6) continue;
    const QString name = unescape(f[3]);
    if (f[0] == "+") {
      present_.insert(name);
    } else if (f[0] == "-") {
      // Forgetting the resolved entry too keeps waitForResolved() from returning a service that
      // has left.
      present_.erase(name);
      resolved_.erase(name);
    } else if (f[0] == "=" && f.size() >= 10) {
      BrowsedService service{name, f[8].toInt(), {}};
      // TXT entries: "k=v" "k=v" (quotes around each)
      static const QRegularExpression entry(QStringLiteral("\"([^\"]*)\""));
      // A TXT value may itself contain semicolons, so the pieces from the tenth field on are
      // joined again before the quoted entries are picked out.
      for (auto it = entry.globalMatch(f.mid(9).join(';')); it.hasNext();) service.txt.insert(it.next().captured(1));
      resolved_[name] = service;
    }
  }
}

std::optional<BrowsedService> ServiceBrowser::waitForResolved(const QString& name,
                                                              const std::function<bool(const BrowsedService&)>& accept,
                                                              int ms) {
  std::optional<BrowsedService> found;
  spinUntil(
      [&] {
        // `accept` sees the newest record at each poll; once it has agreed, `found` keeps its copy
        // even if the service leaves.
        const auto it = resolved_.find(name);
        if (it != resolved_.end() && accept(it->second)) found = it->second;
        return found.has_value();
      },
      ms);
  return found;
}

std::optional<BrowsedService> resolveAfresh(const AvahiWorld& world, const QString& name,
                                            const std::function<bool(const BrowsedService&)>& accept, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    ServiceBrowser browser(world, ServiceBrowser::Mode::once);
    // Each round gets only the time that is left: with 10000 ms allowed and 1200 spent, this
    // browser has 8800.
    if (!browser.waitForEnd(ms - int(clock.elapsed()))) break;
    const auto it = browser.resolved().find(name);
    if (it != browser.resolved().end() && accept(it->second)) return it->second;
  }
  return std::nullopt;
}

// A name that has not been seen yet counts as gone, so wait for its appearance first.
bool ServiceBrowser::waitForGone(const QString& name, int ms) {
  return spinUntil([&] { return !present_.contains(name); }, ms);
}

}  // namespace test_support
