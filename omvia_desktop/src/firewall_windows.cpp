// Windows: PowerShell's firewall commands. The check runs as the user; the
// fix starts an elevated PowerShell (one administrator prompt) and checks
// again afterwards. A packaged store application needs no rules.
#include <QCoreApplication>
#include <QDir>
#include <QtDebug>

#include "child_process.h"
#include "firewall.h"
#include "firewall_powershell.h"

namespace omvia::app {

namespace {

QStringList toQt(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return list;
}

// A path set in the options replaces the running program's own. Qt writes forward slashes, but
// isPackaged looks for backslashes, so the separators are converted here for both the check and
// the fix.
std::string programPath(const FirewallOptions& options) {
  const QString path = options.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : options.programPath;
  return QDir::toNativeSeparators(path).toStdString();
}

// The script is turned into arguments before the first suspension, so the reference is not read
// after it.
QCoro::Task<std::optional<ChildResult>> runPowerShell(const std::string& script, std::chrono::milliseconds limit) {
  const QStringList arguments = toQt(firewall::powershellArguments(script));
  co_return co_await runChild(QStringLiteral("powershell"), arguments, limit);
}

}  // namespace

QCoro::Task<bool> Firewall::blocksPhones() {
  const std::string exe = programPath(options_);
  if (firewall::isPackaged(exe)) co_return false;
  const auto result = co_await runPowerShell(firewall::checkScript(exe), options_.checkLimit);
  if (!result) {
    qDebug().noquote() << "omvia: firewall check failed: powershell did not run";
    co_return false;
  }
  const auto counts = firewall::parseCounts(result->output.toStdString());
  // Output that is not three integers counts as not blocked, just like a PowerShell that did not
  // run; the exit code plays no part.
  co_return counts && firewall::countsBlockPhones(*counts);
}

QCoro::Task<bool> Firewall::allowPhones() {
  const std::string exe = programPath(options_);
  // Two layers of encoding: the fix script for the elevated shell, then the launcher around it
  // inside runPowerShell.
  const std::string launcher = firewall::elevationLauncher(firewall::encodeCommand(firewall::fixScript(exe)));
  const auto result = co_await runPowerShell(launcher, options_.fixLimit);
  if (!result || result->exitCode != 0) {
    qDebug().noquote() << "omvia: firewall fix failed:"
                       << (result ? QStringLiteral("exit code %1").arg(result->exitCode) : QStringLiteral("powershell did not run"));
    co_return false;
  }
  // A successful launcher only shows that the elevated shell was started and waited for, so the
  // rules are read again to get the answer.
  co_return !(co_await blocksPhones());
}

}  // namespace omvia::app
