#include "signaling_server_throttle.h"

namespace feedwire {

bool BadPinThrottle::isBlocked(const QString& address, Clock::time_point now) {
  auto it = records_.find(address);
  return it != records_.end() && it->blockedUntil && now < *it->blockedUntil;
}

void BadPinThrottle::recordRefusal(const QString& address, Clock::time_point now) {
  _forgetStale(now);
  Record& record = records_[address];
  record.refusals.push_back(now);
  if (static_cast<int>(record.refusals.size()) >= policy_.maxRefusals) {
    record.blockedUntil = now + policy_.blockFor;
    record.refusals.clear();
  }
}

void BadPinThrottle::_forgetStale(Clock::time_point now) {
  for (auto it = records_.begin(); it != records_.end();) {
    Record& record = *it;
    while (!record.refusals.empty() && now - record.refusals.front() >= policy_.window) record.refusals.pop_front();
    if (record.blockedUntil && now >= *record.blockedUntil) record.blockedUntil.reset();
    it = record.refusals.empty() && !record.blockedUntil ? records_.erase(it) : std::next(it);
  }
}

}  // namespace feedwire
