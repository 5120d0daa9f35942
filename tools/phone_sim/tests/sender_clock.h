// One RTP stream's sender clock as its sender reports declare it: each
// report pairs an RTP time stamp with the sender's wall clock (NTP), which
// places every packet of the stream on that clock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace phone_sim {

class SenderClock {
 public:
  explicit SenderClock(int clockRate) : rate_(clockRate) {}

  // A sender report: `ntp` is its 64-bit NTP time stamp.
  void addReport(uint32_t rtpTime, uint64_t ntp);

  // The sender's time (seconds on its NTP clock) of the RTP time stamp,
  // through the report nearest to it; none before the first report.
  std::optional<double> timeOf(uint32_t rtpTime) const;

  // How far apart the reports place the same instant: the largest minus the
  // smallest of their offsets between the RTP and the NTP clock, in seconds.
  // A sender whose reports follow one clock keeps this near zero.
  double reportSpread() const;

  size_t reports() const { return reports_.size(); }

 private:
  struct Report {
    uint32_t rtpTime;
    double seconds;
  };
  int rate_;
  std::vector<Report> reports_;
};

// Seconds of a 64-bit NTP time stamp (32.32 fixed point).
double ntpSeconds(uint64_t ntp);

}  // namespace phone_sim
