/*
 * Runs the browser phone simulator as a Node child process and talks to it in lines of JSON.
 * Commands go to its standard input; its standard output is split into events that are kept in
 * order until a caller takes them. Its standard error is passed straight through to the test's
 * own.
 */
#include "receiver_peer_phone_sim.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "signaling_test_client.h"

namespace feedwire::testing {

PhoneSim::PhoneSim(const QStringList& arguments) {
  const QString dir = QStringLiteral(OMVIA_PHONE_SIM_DIR);
  if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/playwright-core"))) {
    failure_ = QStringLiteral("run 'npm ci' in ") + dir + QStringLiteral(" first");
    return;
  }
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
  QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
    std::fputs(process_.readAllStandardError().constData(), stderr);
  });
  process_.start(QStringLiteral(OMVIA_NODE_EXECUTABLE), QStringList{dir + QStringLiteral("/launch.mjs")} + arguments);
  started_ = process_.waitForStarted(10000);
  if (!started_) failure_ = process_.errorString();
}

PhoneSim::~PhoneSim() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();  // the launcher closes the browser and exits
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

void PhoneSim::command(const Json& command) {
  process_.write(QByteArray::fromStdString(command.dump() + "\n"));
}

void PhoneSim::readLines() {
  // A read may end in the middle of a line, so the unfinished rest stays in pending_ for the next
  // one.
  pending_ += process_.readAllStandardOutput();
  qsizetype end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    QByteArray line = pending_.left(end);
    pending_.remove(0, end + 1);
    // Parsing without exceptions: a line that is not a JSON object is skipped.
    Json event = Json::parse(line.toStdString(), nullptr, false);
    if (event.is_discarded() || !event.is_object()) continue;
    events_.push_back(std::move(event));
    taken_.push_back(false);
  }
}

// Searches from the oldest event, so one that came before the call is found too. Events passed
// over stay available to later calls; a match is marked taken and returned once.
std::optional<Json> PhoneSim::next(const std::string& name, const std::function<bool(const Json&)>& accept,
                                   int timeoutMs) {
  std::optional<Json> found;
  waitUntil(
      [&] {
        for (size_t i = 0; i < events_.size(); ++i) {
          if (taken_[i] || events_[i].value("event", "") != name) continue;
          if (accept && !accept(events_[i])) continue;
          taken_[i] = true;
          found = events_[i];
          return true;
        }
        // An ended process also stops the wait, giving an empty result without sitting out the
        // timeout.
        return process_.state() == QProcess::NotRunning;
      },
      timeoutMs);
  return found;
}

}  // namespace feedwire::testing
