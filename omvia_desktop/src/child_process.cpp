#include "child_process.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QCoro/QCoroProcess>
#include <memory>

namespace omvia::app {

QCoro::Task<std::optional<ChildResult>> runChild(const QString& program, const QStringList& arguments,
                                                 std::chrono::milliseconds limit) {
  // A program that is not there fails at once instead of at the time limit.
  const QString resolved = program.contains('/') || program.contains('\\')
                               ? (QFileInfo(program).isExecutable() ? program : QString())
                               : QStandardPaths::findExecutable(program);
  if (resolved.isEmpty()) co_return std::nullopt;
  auto process = std::make_unique<QProcess>();
  // Standard error is the tool's own chatter (adb's "daemon started"); it
  // would only clutter the receiver's log.
  process->setStandardErrorFile(QProcess::nullDevice());
  process->setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
  process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
    args->flags |= 0x08000000;  // CREATE_NO_WINDOW: no console flashes up
  });
#endif
  if (!co_await qCoro(*process).start(resolved, arguments, QIODevice::ReadOnly, limit)) co_return std::nullopt;
  if (!co_await qCoro(*process).waitForFinished(limit)) {
    process->kill();
    process->waitForFinished(1000);
    co_return std::nullopt;
  }
  if (process->exitStatus() != QProcess::NormalExit) co_return std::nullopt;
  co_return ChildResult{process->exitCode(), process->readAllStandardOutput()};
}

}  // namespace omvia::app
