/*
 * Gives a test process its own network namespace and drops chosen media packets inside it.
 * enterPrivateNetwork switches the namespace and raises loopback; MediaPacketLoss then steers the
 * kernel's packet filter by running nft. Each change of loss rewrites one whole table, with the
 * running drop count read from the old table and written into the new one. Enter the namespace
 * before creating a MediaPacketLoss, or its table lands in the network the process was in before.
 */
#include "private_network.h"

#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace feedwire::testing {

namespace {

bool writeFile(const char* path, const std::string& text) {
  // Without O_CREAT a missing file is a failure. The text goes out in a single write, as the
  // kernel's id map files require.
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return written;
}

bool bringLoopbackUp(QString* error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = QStringLiteral("no socket: %1").arg(std::strerror(errno));
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // A new namespace starts with loopback down. The flags are read first so that the others survive
  // the update, and the second ioctl is skipped if the read fails, which leaves errno from the
  // call that failed.
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (!up) *error = QStringLiteral("loopback stays down: %1").arg(std::strerror(errno));
  ::close(fd);
  return up;
}

// RTP is UDP whose payload starts with version 2 and whose second byte is no
// RTCP packet type (192-223).
const QString kRtp = QStringLiteral("meta l4proto udp @th,64,2 2 @th,72,8 != 192-223 ");

// Matches the media packets of one RTP payload type.
QString payloadType(int type) { return QStringLiteral("meta l4proto udp @th,64,2 2 @th,73,7 %1 ").arg(type); }

// The one table of the namespace: packets matching any of `drops` are counted
// and dropped.
QString lossTable(const QStringList& drops, uint64_t counted) {
  QString rule;
  // The pieces are joined as they stand, so each drop has to end with a space.
  for (const QString& drop : drops) rule += QStringLiteral("    ") + drop + QStringLiteral("counter name dropped drop\n");
  // Declaring the table first lets the delete succeed even when there was none. nft applies the
  // script as one transaction, so no packet passes between the old rules and the new.
  return QStringLiteral(
             "table inet omvia_loss\n"
             "delete table inet omvia_loss\n"
             "table inet omvia_loss {\n"
             "  counter dropped { packets %1 bytes 0 }\n"
             "  chain input {\n"
             "    type filter hook input priority 0; policy accept;\n")
             .arg(counted) +
         rule + QStringLiteral("  }\n}\n");
}

}  // namespace

// Call this before other threads start: unshare moves only the calling thread to the new network,
// and the kernel refuses a new user namespace to a process with several threads.
bool enterPrivateNetwork(QString* error) {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Without the right to make one, a user namespace grants it.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Both ids are read before this call, because inside the new user namespace they stay unmapped
    // until the maps below are written.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      *error = QStringLiteral("no network namespace: %1").arg(std::strerror(errno));
      return false;
    }
    // An unprivileged process may write gid_map only after setgroups is denied, so this comes
    // first.
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  return bringLoopbackUp(error);
}

MediaPacketLoss::MediaPacketLoss() {
  // Installing a table without drops doubles as a trial of nft; a failure is kept in error_.
  if (!run({QStringLiteral("-f"), QStringLiteral("-")}, lossTable(QStringList{}, 0))) {
    error_ = QStringLiteral("nft cannot filter packets here: ") + error_;
  }
}

MediaPacketLoss::~MediaPacketLoss() {
  run({QStringLiteral("-f"), QStringLiteral("-")}, QStringLiteral("table inet omvia_loss\ndelete table inet omvia_loss\n"));
}

bool MediaPacketLoss::set(int permille, std::optional<int> everyOfPayloadType) {
  QStringList drops;
  // The match skips the 64 bits of UDP header and the marker bit at 72, so it compares the 7-bit
  // payload type alone.
  if (everyOfPayloadType) drops << payloadType(*everyOfPayloadType);
  if (permille >= 1000) drops << kRtp;
  // A permille of 25 drops packets whose random number from 0 to 999 is below 25, about 2.5%. From
  // 1000 up all RTP goes, and at 0 or below no random rule is added, so set(0, std::nullopt) ends
  // the loss.
  if (permille > 0 && permille < 1000) drops << kRtp + QStringLiteral("numgen random mod 1000 < %1 ").arg(permille);
  return replaceTable(drops);
}

// Replaces whatever set() or an earlier dropNext() installed, so any steady loss ends here too.
bool MediaPacketLoss::dropNext(int type) {
  // The rule's own packet count starts at 0 with the new table: only the first
  // packet it sees is dropped.
  return replaceTable({payloadType(type) + QStringLiteral("numgen inc mod 1000000000 0 ")});
}

bool MediaPacketLoss::replaceTable(const QStringList& drops) {
  // The table is replaced whole; its counter carries on from the old one.
  return run({QStringLiteral("-f"), QStringLiteral("-")}, lossTable(drops, dropped().value_or(0)));
}

std::optional<uint64_t> MediaPacketLoss::dropped() const {
  QString output;
  if (!run({QStringLiteral("list"), QStringLiteral("counter"), QStringLiteral("inet"), QStringLiteral("omvia_loss"),
            QStringLiteral("dropped")},
           {}, &output)) {
    return std::nullopt;
  }
  auto match = QRegularExpression(QStringLiteral("packets (\\d+)")).match(output);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toULongLong();
}

bool MediaPacketLoss::run(const QStringList& arguments, const QString& script, QString* output) const {
  QProcess nft;
  nft.start(QStringLiteral("nft"), arguments);
  if (!nft.waitForStarted(5000)) {
    error_ = QStringLiteral("nft is not installed");
    return false;
  }
  nft.write(script.toUtf8());
  // With "-f -" nft reads its script until end of input, so it would wait forever if the channel
  // stayed open.
  nft.closeWriteChannel();
  bool ok = nft.waitForFinished(5000) && nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
  if (output != nullptr) *output = QString::fromUtf8(nft.readAllStandardOutput());
  if (!ok) error_ = QString::fromUtf8(nft.readAllStandardError());
  return ok;
}

}  // namespace feedwire::testing
