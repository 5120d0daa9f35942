// Format figures the camera filter announces for a sender's header.
#include <gtest/gtest.h>

#include "video_format.h"

namespace omvia {
namespace {

TEST(VideoFormat, FiguresFollowTheSendersSizeAndRate) {
  struct Case {
    int width, height;
    float rate;
    uint32_t stride, sampleSize, bitRate;
    int64_t timePerFrame;
    int intervalMs;
  } cases[] = {
      // Rate 0 is offered as 60 frames per second.
      {640, 360, 0, 1920, 691200, 331776000, 166667, 17},
      // 1920 x 1080 x 24 x 60 exceeds 2^31 bits per second.
      {1920, 1080, 0, 5760, 6220800, 2147483648u, 166667, 17},
      {1280, 720, 30, 3840, 2764800, 663552000, 333333, 33},
      {4, 4, 0.5f, 12, 48, 192, 20000000, 1000},
      {8, 4, 5000, 24, 96, 3840000, 2000, 1},
  };
  for (const Case& c : cases) {
    const VideoFormat format{c.width, c.height, c.rate};
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.rate);
    EXPECT_EQ(format.Stride(), c.stride);
    EXPECT_EQ(format.SampleSize(), c.sampleSize);
    EXPECT_EQ(format.BitRate(), c.bitRate);
    EXPECT_EQ(format.AverageTimePerFrame(), c.timePerFrame);
    EXPECT_EQ(format.FrameIntervalMs(), c.intervalMs);
  }
}

TEST(VideoFormat, QualityNotificationsStretchTheIntervalWithinBounds) {
  struct Case {
    int interval;
    long proportion;
    int expected;
  } cases[] = {
      {17, 1000, 17}, {17, 500, 34}, {17, 2000, 8}, {17, 0, 1000}, {17, -4, 1000}, {1, 100000, 1}, {400, 200, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdjustedFrameIntervalMs(c.interval, c.proportion), c.expected) << c.interval << " / " << c.proportion;
  }
}

}  // namespace
}  // namespace omvia
