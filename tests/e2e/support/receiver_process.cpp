/*
 * Runs the receiver as a child process and turns what it prints into answers a test can wait for.
 * The constructor connects both output pipes to lambdas that append to two strings, which fill
 * only while the event loop or a QProcess wait runs, so the waiting methods go through waitUntil.
 * Nothing is removed from the strings, so text printed before a call is still found.
 */
#include "receiver_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <csignal>
#include <unistd.h>

namespace e2e {

void ensureApplication() {
  // QCoreApplication keeps references to argc and argv, so they have to live as long as the
  // application does.
  static int argc = 1;
  static char name[] = "e2e";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more, so a condition met by the last round of events counts even when time is up.
  // `done` must therefore bear being called again after it held.
  return done();
}

ReceiverProcess::ReceiverProcess(const QString& program, const QString& home, const QProcessEnvironment& environment) {
  ensureApplication();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_RUNTIME_DIR", home);
  // Without this a given display would go unused, as Qt would stay offscreen. The loop below runs
  // last, so the caller's entries win over the defaults above.
  if (environment.contains("DISPLAY")) env.remove("QT_QPA_PLATFORM");
  for (const QString& key : environment.keys()) env.insert(key, environment.value(key));
  process_.setProcessEnvironment(env);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                   [this] { output_ += QString::fromUtf8(process_.readAllStandardOutput()); });
  QObject::connect(&process_, &QProcess::readyReadStandardError,
                   [this] { errors_ += QString::fromUtf8(process_.readAllStandardError()); });
  process_.start(program, {});
}

ReceiverProcess::~ReceiverProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
}

QUrl ReceiverProcess::pairingUri(int timeoutMs) {
  static const QString marker = QStringLiteral("omvia: pairing ");
  waitUntil([this] { return output_.contains(marker); }, timeoutMs);
  const int at = output_.lastIndexOf(marker);
  if (at < 0) return {};
  const int start = at + marker.size();
  return QUrl(output_.mid(start, output_.indexOf('\n', start) - start).trimmed());
}

bool ReceiverProcess::pairing(int& port, QString& pin) {
  const QUrl uri = pairingUri();
  port = uri.port();
  pin = QUrlQuery(uri).queryItemValue("pin");
  // QUrl gives port -1 when there is none, so the empty URI left by a timeout ends here as false.
  return port > 0 && !pin.isEmpty();
}

int ReceiverProcess::listeningPort(int timeoutMs) {
  int port = 0;
  waitUntil(
      [&] {
        // The process's socket inodes, then the listening TCP sockets among them.
        QSet<QString> inodes;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process_.processId());
        // Socket descriptors are links whose targets are not real paths; QDir::System keeps them
        // in the listing.
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
          char link[128] = {};
          // readlink writes no terminator; the zeroed buffer with one byte held back supplies it.
          if (::readlink(qPrintable(fds + QLatin1Char('/') + fd), link, sizeof link - 1) <= 0) continue;
          const QString target = QString::fromLatin1(link);
          if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8, target.indexOf(']') - 8));
        }
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
          QFile file(QString::fromLatin1(table));
          if (!file.open(QIODevice::ReadOnly)) continue;
          for (const QByteArray& row : file.readAll().split('\n')) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            // local address, remote, state 0A = listening, ..., inode is field 9
            if (fields.size() > 9 && fields[3] == "0A" && inodes.contains(QString::fromLatin1(fields[9]))) {
              // The port is hexadecimal after the last colon: "0100007F:BAB8" gives 47800, the
              // lowest one accepted.
              port = fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt(nullptr, 16);
              if (port >= 47800 && port <= 47820) return true;
            }
          }
        }
        // Clears a port that was out of range, so a timeout returns 0 and not that port.
        port = 0;
        return false;
      },
      timeoutMs);
  return port;
}

QRegularExpressionMatch ReceiverProcess::line(const QString& pattern, int timeoutMs) {
  // The anchors bind to the pattern's ends only, so alternatives in it need their own group.
  const QRegularExpression expression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                                      QRegularExpression::MultilineOption);
  QRegularExpressionMatch found;
  waitUntil([&] { return (found = expression.match(output_)).hasMatch(); }, timeoutMs);
  return found;
}

void ReceiverProcess::command(const QString& line) { process_.write((line + "\n").toUtf8()); }

int ReceiverProcess::terminate() {
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(15000)) return -1;
  // A receiver killed by the signal instead of handling it counts as a crash and gives -1.
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace e2e
