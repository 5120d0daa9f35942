// The browser phone simulator (tools/phone_sim) as a child process of a
// test: its JSON event lines are collected, commands go to its stdin.
#pragma once

#include <QProcess>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "feedwire/json.h"

namespace feedwire::testing {

class PhoneSim {
 public:
  // The origin of the simulator's page (see launch.mjs): a receiver admits
  // the simulator only when this origin is allowed.
  static constexpr char kOrigin[] = "http://phone-sim.omvia.invalid";

  // `arguments` are the launcher's options (see tools/phone_sim/launch.mjs).
  explicit PhoneSim(const QStringList& arguments);
  ~PhoneSim();

  bool started() const { return started_; }
  QString failure() const { return failure_; }
  void command(const Json& command);
  // The first event of that name (not yet taken) matching `accept`, waiting
  // at most `timeoutMs`.
  std::optional<Json> next(const std::string& name, const std::function<bool(const Json&)>& accept = {},
                           int timeoutMs = 20000);
  const std::vector<Json>& events() const { return events_; }

 private:
  void readLines();
  QProcess process_;
  QByteArray pending_;
  std::vector<Json> events_;
  std::vector<bool> taken_;
  bool started_ = false;
  QString failure_;
};

}  // namespace feedwire::testing
