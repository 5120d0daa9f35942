#include "sender_clock.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace phone_sim {

namespace {

// RTP time stamps wrap at 2^32: the signed distance from `from` to `to`.
int64_t rtpDistance(uint32_t from, uint32_t to) { return int32_t(to - from); }

}  // namespace

double ntpSeconds(uint64_t ntp) { return double(ntp >> 32) + double(ntp & 0xffffffffu) / 4294967296.0; }

void SenderClock::addReport(uint32_t rtpTime, uint64_t ntp) { reports_.push_back({rtpTime, ntpSeconds(ntp)}); }

std::optional<double> SenderClock::timeOf(uint32_t rtpTime) const {
  const Report* nearest = nullptr;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const Report& report : reports_) {
    const int64_t distance = std::llabs(rtpDistance(report.rtpTime, rtpTime));
    if (distance < best) {
      best = distance;
      nearest = &report;
    }
  }
  if (nearest == nullptr) return std::nullopt;
  return nearest->seconds + double(rtpDistance(nearest->rtpTime, rtpTime)) / rate_;
}

double SenderClock::reportSpread() const {
  if (reports_.size() < 2) return 0;
  const Report& first = reports_.front();
  double low = 0, high = 0;
  for (const Report& report : reports_) {
    // Where this report puts the first report's RTP time, against the first report itself.
    const double offset = report.seconds - double(rtpDistance(first.rtpTime, report.rtpTime)) / rate_ - first.seconds;
    low = std::min(low, offset);
    high = std::max(high, offset);
  }
  return high - low;
}

}  // namespace phone_sim
