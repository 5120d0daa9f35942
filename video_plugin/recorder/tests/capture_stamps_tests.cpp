// Capture times of loopback blocks from their read stamps: 10 ms blocks at
// 48 kHz, 30 ms of stamp jitter, 50 ms of waiting after a gap.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "recorder/capture_stamps.h"

namespace omvia {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kBlock = 480;  // 10 ms
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

struct Stamped {
  int64_t stampMs;
  bool discontinuous = false;
};

// The capture times (ms) of `blocks`, after half a second of steady ones,
// each taken as soon as it is known; each block is read 10 ms after its
// stamp.
std::vector<int64_t> CaptureTimes(const std::vector<Stamped>& blocks) {
  CaptureStamps stamps(48000, 30 * kMs, 50 * kMs);
  std::vector<int64_t> times;
  int64_t nowNs = std::numeric_limits<int64_t>::min();
  auto take = [&](int64_t untilNs) {
    while (const std::optional<int64_t> time = stamps.Next(untilNs)) {
      stamps.Take(*time);
      times.push_back(*time / kMs);
    }
  };
  for (int64_t ms = -500; ms < 0; ms += 10) {
    stamps.Add(ms * kMs, kBlock, false);
    take(nowNs = std::max(nowNs, (ms + 10) * kMs));
  }
  times.clear();
  for (const Stamped& block : blocks) {
    stamps.Add(block.stampMs * kMs, kBlock, block.discontinuous);
    take(nowNs = std::max(nowNs, (block.stampMs + 10) * kMs));
  }
  take(kNever);
  return times;
}

TEST(CaptureStamps, GivesEachBlockTheTimeItsSamplesWereCaptured) {
  struct Case {
    const char* what;
    std::vector<Stamped> blocks;
    std::vector<int64_t> times;
  };
  const Case cases[] = {
      {"steady blocks keep their stamps", {{0}, {10}, {20}, {30}}, {0, 10, 20, 30}},
      {"stamps within the jitter stay", {{0}, {12}, {18}, {35}}, {0, 12, 18, 35}},
      // The thread was held up for 65 ms after the third block: the blocks
      // captured meanwhile are read together, the first stamped 65 ms late.
      {"blocks a held-up thread read together follow on",
       {{0}, {10}, {20}, {95}, {103}, {103}, {103}, {104}, {104}, {104}, {100}, {110}, {120}},
       {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
      {"a gap the blocks after confirm stays (a quiet capture)",
       {{0}, {10}, {20}, {200}, {210}, {220}},
       {0, 10, 20, 200, 210, 220}},
      {"a late block after lost sound is bound by those after it", {{40, true}, {42}, {44}, {40}}, {10, 20, 30, 40}},
      {"a block after lost sound waits for those after it", {{0}, {10}, {22, true}, {30}}, {0, 10, 20, 30}},
      {"a late block is not bound by blocks after lost sound", {{0}, {100}, {105, true}, {115}}, {0, 100, 105, 115}},
      {"an early stamp stays for the timeline to close", {{0}, {10}, {15}, {30}}, {0, 10, 15, 30}},
      {"never before the end of the block before", {{0}, {10}, {60}, {25}}, {0, 10, 20, 25}},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptureTimes(c.blocks), c.times) << c.what;
}

TEST(CaptureStamps, ABlockAfterAGapWaitsForTheBlocksReadAfterIt) {
  CaptureStamps stamps(48000, 30 * kMs, 50 * kMs);
  stamps.Add(0, kBlock, true);
  stamps.Add(20 * kMs, kBlock, false);  // jitter: taken at once
  stamps.Add(100 * kMs, kBlock, false);
  EXPECT_FALSE(stamps.Next(40 * kMs)) << "the first block may be a late read too";
  ASSERT_EQ(stamps.Next(50 * kMs), 0);
  stamps.Take(0);
  ASSERT_EQ(stamps.Next(50 * kMs), 20 * kMs);
  stamps.Take(20 * kMs);
  EXPECT_FALSE(stamps.Next(149 * kMs)) << "70 ms after the block before";
  stamps.Add(110 * kMs, kBlock, false);
  EXPECT_EQ(stamps.Next(150 * kMs), 100 * kMs) << "no block came earlier: the gap is real";
  stamps.Take(100 * kMs);
  EXPECT_EQ(stamps.Next(150 * kMs), 110 * kMs);
  stamps.Take(110 * kMs);
  EXPECT_FALSE(stamps.Next(kNever));
  EXPECT_TRUE(stamps.Empty());
}

}  // namespace
}  // namespace omvia
