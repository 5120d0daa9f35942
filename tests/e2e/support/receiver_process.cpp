#include "receiver_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <csignal>

namespace e2e {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "e2e";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

ReceiverProcess::ReceiverProcess(const QString& program, const QString& home) {
  ensureApplication();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_RUNTIME_DIR", home);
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
  return port > 0 && !pin.isEmpty();
}

QRegularExpressionMatch ReceiverProcess::line(const QString& pattern, int timeoutMs) {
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
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace e2e
