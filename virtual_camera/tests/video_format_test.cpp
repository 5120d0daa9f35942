// Format figures the camera filter announces for a sender's header.
#include <gtest/gtest.h>

#include "video_format.h"

namespace omvia {
namespace {

// Times are in units of 100 ns: 10000000 / 60 rounds to 166667. The interval is also held between
// 10000 and 10000000, as the last two cases show, and the bit rate stops at 2147483648. 29.97f is
// stored slightly below 29.97, hence 662888432 and not 662888448.
TEST(VideoFormat, FiguresFollowTheSendersSizeAndRate) {
  struct Case {
    int width, height;
    float rate;
    uint32_t stride, sampleSize, bitRate;
    int64_t timePerFrame;
    int64_t interval;
  } cases[] = {
      // Rate 0 is offered as 60 frames per second.
      {640, 360, 0, 1920, 691200, 331776000, 166667, 166667},
      // 1920 x 1080 x 24 x 60 exceeds 2^31 bits per second.
      {1920, 1080, 0, 5760, 6220800, 2147483648u, 166667, 166667},
      {1280, 720, 30, 3840, 2764800, 663552000, 333333, 333333},
      {1280, 720, 29.97f, 3840, 2764800, 662888432, 333667, 333667},
      {4, 4, 0.5f, 12, 48, 192, 20000000, 10000000},
      {8, 4, 5000, 24, 96, 3840000, 2000, 10000},
  };
  for (const Case& c : cases) {
    const VideoFormat format{c.width, c.height, c.rate};
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.rate);
    EXPECT_EQ(format.Stride(), c.stride);
    EXPECT_EQ(format.SampleSize(), c.sampleSize);
    EXPECT_EQ(format.BitRate(), c.bitRate);
    EXPECT_EQ(format.AverageTimePerFrame(), c.timePerFrame);
    EXPECT_EQ(format.FrameInterval(), c.interval);
  }
}

// The proportion is in thousandths: 333333 * 1000 / 500 = 666666, and 2000 halves 166667 to 83333,
// rounded down. Zero and negative values give the upper bound, 10000000; 100000 would shrink 10000
// to 100, so the lower bound holds.
TEST(VideoFormat, QualityNotificationsStretchTheIntervalWithinBounds) {
  struct Case {
    int64_t interval;
    long proportion;
    int64_t expected;
  } cases[] = {
      {333333, 1000, 333333}, {333333, 500, 666666}, {166667, 2000, 83333}, {166667, 0, 10000000},
      {166667, -4, 10000000}, {10000, 100000, 10000},  {4000000, 200, 10000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdjustedFrameInterval(c.interval, c.proportion), c.expected) << c.interval << " / " << c.proportion;
  }
}

}  // namespace
}  // namespace omvia
