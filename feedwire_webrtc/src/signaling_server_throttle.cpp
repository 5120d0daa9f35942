/*
 * Decides from recent refusals whether a PIN may be checked. Each refusal is counted twice, for
 * its address and in one record shared by all addresses, after expired entries are pruned; a block
 * on either record denies the guess.
 */
#include "signaling_server_throttle.h"

namespace feedwire {
namespace {

bool isBlocked(const std::optional<BadPinThrottle::Clock::time_point>& until, BadPinThrottle::Clock::time_point now) {
  return until && now < *until;
}

}  // namespace

bool BadPinThrottle::mayGuess(const QString& address, Clock::time_point now) {
  if (isBlocked(overall_.blockedUntil, now)) return false;
  auto it = byAddress_.find(address);
  return it == byAddress_.end() || !isBlocked(it->blockedUntil, now);
}

void BadPinThrottle::recordRefusal(const QString& address, Clock::time_point now) {
  _forgetStale(now);
  _count(byAddress_[address], policy_.maxRefusals, now);
  _count(overall_, policy_.maxRefusalsOverall, now);
}

// Relies on _forgetStale() having just run, so the size is the count inside the window. With a
// limit of 3, the third refusal starts the block and empties the list, and counting restarts from
// zero.
bool BadPinThrottle::_count(Record& record, int limit, Clock::time_point now) {
  record.refusals.push_back(now);
  if (static_cast<int>(record.refusals.size()) < limit) return false;
  record.blockedUntil = now + policy_.blockFor;
  record.refusals.clear();
  return true;
}

void BadPinThrottle::_forgetStale(Clock::time_point now) {
  auto prune = [&](Record& record) {
    while (!record.refusals.empty() && now - record.refusals.front() >= policy_.window) record.refusals.pop_front();
    if (record.blockedUntil && now >= *record.blockedUntil) record.blockedUntil.reset();
    return record.refusals.empty() && !record.blockedUntil;
  };
  prune(overall_);
  for (auto it = byAddress_.begin(); it != byAddress_.end();) it = prune(*it) ? byAddress_.erase(it) : std::next(it);
}

}  // namespace feedwire
