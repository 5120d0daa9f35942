// The simulator's sync pulses as a receiver of its own sees them: each beep
// is declared on the phone's clock at the moment of its flash.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pulse_run.h"
#include "rise_detector.h"
#include "sender_clock.h"

namespace {

using phone_sim::SenderClock;

uint64_t ntpOf(double seconds) { return uint64_t(seconds * 4294967296.0); }

struct ClockCase {
  const char* name;
  std::vector<std::pair<uint32_t, double>> reports;  // RTP time, NTP seconds
  uint32_t rtpTime;
  double expected;
};

TEST(SenderClockTest, PlacesRtpTimesThroughTheNearestReport) {
  const ClockCase cases[] = {
      {"after the report", {{90000, 100.0}}, 180000, 101.0},
      {"before the report", {{90000, 100.0}}, 45000, 99.5},
      {"across the wrap of the RTP clock", {{0xffff0000u, 100.0}}, 0x00010000u, 100.0 + 0x20000 / 90000.0},
      // The second report says the clocks moved 5 ms apart; times near it follow it.
      {"nearest of two", {{0, 10.0}, {900000, 20.005}}, 891000, 19.905},
  };
  for (const ClockCase& c : cases) {
    SenderClock clock(90000);
    for (auto [rtp, seconds] : c.reports) clock.addReport(rtp, ntpOf(seconds));
    ASSERT_TRUE(clock.timeOf(c.rtpTime).has_value()) << c.name;
    EXPECT_NEAR(*clock.timeOf(c.rtpTime), c.expected, 1e-6) << c.name;
  }
  EXPECT_FALSE(SenderClock(48000).timeOf(0).has_value());
}

TEST(SenderClockTest, SpreadIsHowFarReportsDisagree) {
  SenderClock steady(48000), moving(48000);
  for (int i = 0; i < 4; ++i) {
    steady.addReport(uint32_t(1000 + 48000 * i), ntpOf(50.0 + i));
    moving.addReport(uint32_t(1000 + 48000 * i), ntpOf(50.0 + i + (i == 2 ? 0.012 : 0.0)));
  }
  EXPECT_NEAR(steady.reportSpread(), 0, 1e-6);
  EXPECT_NEAR(moving.reportSpread(), 0.012, 1e-6);
}

TEST(RiseDetectorTest, CountsARiseOnlyAfterEnoughQuiet) {
  phone_sim::RiseDetector rises(0.02, 0.1, 3);
  const double levels[] = {0.0, 0.0, 0.0, 0.5, 0.0, 0.5, 0.01, 0.05, 0.0, 0.0, 0.05, 0.3, 0.5};
  std::vector<int> at;
  for (int i = 0; i < int(std::size(levels)); ++i) {
    if (rises.feed(levels[i])) at.push_back(i);
  }
  // Not at 5 (one quiet value); at 11, the ramp through 0.05 counting
  // neither as quiet nor as its end; not at 12, in the same rise.
  EXPECT_EQ(at, (std::vector<int>{3, 11}));
}

// The simulator's pulses, received on loopback by a peer that is not the
// Omvia receiver. Beep minus flash on the phone's clock, in ms:
constexpr double kRunTolerance = 2.5;  // the median of a run
constexpr double kPulseTolerance = 4;  // most pulses
class PhoneSimPulses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "phone_sim_pulse_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
};

TEST_F(PhoneSimPulses, EveryBeepIsDeclaredAtItsFlash) {
  const phone_sim::PulseRun run = phone_sim::runPulses({"--color", "#203040"}, 500, 12, 40000);
  ASSERT_TRUE(run.failure.empty()) << run.failure << " (flashes " << run.flashes << ", beeps " << run.beeps << ")";
  std::vector<double> sorted = run.offsetsMs;
  std::sort(sorted.begin(), sorted.end());
  std::string offsets;
  for (double offset : run.offsetsMs) offsets += std::to_string(offset) + " ";
  // Pictures the browser declares early after the stream's start move a run
  // by a few to tens of ms.
  EXPECT_NEAR(sorted[sorted.size() / 2], 0, kRunTolerance) << "beep - flash (ms): " << offsets;
  // The sender reports' millisecond rounding and the browser's smoothing of
  // picture times move single pulses a little; a picture the browser's
  // encoder drops on a busy machine moves one by a frame.
  const auto close = std::count_if(sorted.begin(), sorted.end(), [](double o) { return std::abs(o) <= kPulseTolerance; });
  EXPECT_GE(close * 5, long(sorted.size()) * 4) << "beep - flash (ms): " << offsets;
}

}  // namespace
