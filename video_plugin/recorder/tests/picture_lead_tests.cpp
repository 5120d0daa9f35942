// Pictures stamped at their due time less the averaged lead: drawing jitter
// leaves them where their sound is, a changed lead is followed.
#include <gtest/gtest.h>

#include <random>

#include "recorder/picture_lead.h"

namespace omvia {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kFrame = 33 * kMs;

TEST(PictureLead, PicturesKeepTheirDistanceFromTheirSoundWhateverTheirDrawingTook) {
  PictureLead lead;
  std::mt19937 random(3);
  std::uniform_int_distribution<int64_t> drawing(0, 60 * kMs);  // time to arrive and be drawn
  int64_t previousStamp = 0;
  for (int n = 0; n < 300; ++n) {
    const int64_t due = 10'000 * kMs + n * kFrame;
    const int64_t written = due - 250 * kMs + drawing(random);
    const int64_t stamp = lead.PictureTime(written, due);
    // Every picture the same distance from its due time, within the slow
    // drift of the average, and the pictures in their order.
    if (n > 100) EXPECT_NEAR(static_cast<double>(due - stamp), static_cast<double>(lead.Lead()), 2.0 * kMs) << n;
    if (n > 0) EXPECT_GT(stamp, previousStamp) << n;
    previousStamp = stamp;
  }
  EXPECT_NEAR(static_cast<double>(lead.Lead()), 220.0 * kMs, 8.0 * kMs) << "the average lead";
}

TEST(PictureLead, FollowsAChangedLeadAndStampsPicturesWithoutDueTimeAsWritten) {
  struct Case {
    const char* what;
    int64_t newLead;
    int frames;             // pictures with the new lead
    double expectedLeadMs;  // average lead after them
  };
  const Case cases[] = {
      {"a small change, slowly", 240 * kMs, 30, 200 + 40 * (1 - 0.6235)},
      {"a large change, at once", 450 * kMs, 1, 450},
  };
  for (const Case& c : cases) {
    PictureLead lead;
    int64_t due = 5'000 * kMs;
    for (int n = 0; n < 50; ++n, due += kFrame) lead.PictureTime(due - 200 * kMs, due);
    for (int n = 0; n < c.frames; ++n, due += kFrame) lead.PictureTime(due - c.newLead, due);
    EXPECT_NEAR(static_cast<double>(lead.Lead()) / kMs, c.expectedLeadMs, 1.0) << c.what;
  }
  PictureLead lead;
  EXPECT_EQ(lead.PictureTime(123 * kMs, 0), 123 * kMs);
  EXPECT_EQ(lead.Lead(), 0);
}

}  // namespace
}  // namespace omvia
