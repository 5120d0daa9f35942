// Runs a helper program (adb, a firewall tool) as a child process on the
// event loop, bounded in time, without a console window and without reading
// anything but its standard output.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

namespace omvia::app {

struct ChildResult {
  int exitCode = -1;
  QByteArray output;  // standard output
};

// The program's exit code and output; none when it could not start, crashed
// or ran past `limit` (it is then killed).
QCoro::Task<std::optional<ChildResult>> runChild(const QString& program, const QStringList& arguments,
                                                 std::chrono::milliseconds limit);

}  // namespace omvia::app
