// Counts wrong-PIN refusals per remote address and blocks an address that
// guesses too often, so the six-digit PIN cannot be tried exhaustively.
#pragma once

#include "signaling_server_options.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

namespace feedwire {

class BadPinThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BadPinThrottle(BadPinPolicy policy) : policy_(policy) {}

  // True while `address` is blocked at `now`.
  bool isBlocked(const QString& address, Clock::time_point now);
  // Notes one wrong-PIN refusal; the refusal that reaches the limit within
  // the window starts the block.
  void recordRefusal(const QString& address, Clock::time_point now);

 private:
  struct Record {
    std::deque<Clock::time_point> refusals;
    std::optional<Clock::time_point> blockedUntil;
  };
  void _forgetStale(Clock::time_point now);

  BadPinPolicy policy_;
  QHash<QString, Record> records_;
};

}  // namespace feedwire
