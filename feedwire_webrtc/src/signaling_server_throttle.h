// Holds off PIN guessing so the six-digit PIN cannot be tried exhaustively:
// per remote address, and across all addresses together, so that a client
// rotating its address is slowed as well. While guessing is held off for an
// address, its hellos are judged as if they carried no PIN: a trusted phone
// is still admitted, so another client's wrong guesses from the same address
// (every USB phone arrives from 127.0.0.1) never lock a trusted phone out.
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

  // False while PINs from `address` are not checked at `now`.
  bool mayGuess(const QString& address, Clock::time_point now);
  // Notes one refused PIN; the refusal that reaches a limit within the
  // window holds off guessing for that address, or for everyone.
  void recordRefusal(const QString& address, Clock::time_point now);

 private:
  struct Record {
    std::deque<Clock::time_point> refusals;
    std::optional<Clock::time_point> blockedUntil;
  };
  // Counts one refusal into `record`; true when it reaches `limit`.
  bool _count(Record& record, int limit, Clock::time_point now);
  void _forgetStale(Clock::time_point now);

  BadPinPolicy policy_;
  QHash<QString, Record> byAddress_;
  Record overall_;
};

}  // namespace feedwire
