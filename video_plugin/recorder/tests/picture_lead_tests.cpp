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
    const int64_t stamp = lead.PictureTime(written, {due});
    // Every picture the same distance from its due time, within the slow
    // drift of the average, and the pictures in their order.
    if (n > 100) EXPECT_NEAR(static_cast<double>(due - stamp), static_cast<double>(lead.Lead()), 2.0 * kMs) << n;
    if (n > 0) EXPECT_GT(stamp, previousStamp) << n;
    previousStamp = stamp;
  }
  EXPECT_NEAR(static_cast<double>(lead.Lead()), 220.0 * kMs, 8.0 * kMs) << "the average lead";
}

// A hundred pictures 200 ms ahead of their due time, then pictures with
// another lead: the average follows a small change slowly, takes a large one
// once three pictures show it, and the first due times the sender's reports
// time after guessed ones at once. Pictures held up by a busy machine are no
// change.
TEST(PictureLead, FollowsAChangedLeadAndReanchorsWhenTheReportsCome) {
  struct Case {
    const char* what;
    bool firstGuessed;      // the first pictures' due times are guesses
    bool thenGuessed;       // and those of the pictures after them
    int64_t firstNewLead;   // the lead of the first picture after them
    int64_t newLead;        // and of the others
    int frames;             // pictures after the first hundred
    double expectedLeadMs;  // average lead after them
    double firstLeadMs;     // and after the first of them
  };
  constexpr double kSlowly = 200 + 40 * (1 - 0.6235);  // 30 pictures' worth of smoothing
  const Case cases[] = {
      {"reports from the start, a small change, slowly", false, false, 240 * kMs, 240 * kMs, 30, kSlowly, 200.6},
      {"reports from the start, a real lead change, after three pictures", false, false, 450 * kMs, 450 * kMs, 3,
       450, 200},
      {"a picture 150 ms late after a stall, then the usual lead", false, false, 50 * kMs, 200 * kMs, 30, 200, 200},
      {"guesses that change a little, slowly", true, true, 240 * kMs, 240 * kMs, 30, kSlowly, 200.6},
      {"guesses, then the reports, at once", true, false, 240 * kMs, 240 * kMs, 1, 240, 240},
      // The first picture the reports time arrived 80 ms late: the new
      // average weighs it as one of fifteen.
      {"guesses, then the reports, the first picture late", true, false, 160 * kMs, 240 * kMs, 15,
       (160 + 14 * 240) / 15.0, 160},
      {"reports, then guesses again (another phone), at once", false, true, 240 * kMs, 240 * kMs, 1, 240, 240},
  };
  for (const Case& c : cases) {
    PictureLead lead;
    int64_t due = 5'000 * kMs;
    for (int n = 0; n < 100; ++n, due += kFrame) lead.PictureTime(due - 200 * kMs, {due, c.firstGuessed});
    int64_t stamp = 0;
    for (int n = 0; n < c.frames; ++n, due += kFrame) {
      stamp = lead.PictureTime(due - (n == 0 ? c.firstNewLead : c.newLead), {due, c.thenGuessed});
      if (n == 0) EXPECT_NEAR(static_cast<double>(lead.Lead()) / kMs, c.firstLeadMs, 1.0) << c.what << ", first";
    }
    EXPECT_NEAR(static_cast<double>(lead.Lead()) / kMs, c.expectedLeadMs, 1.0) << c.what;
    // The last picture is stamped at its due time less the average.
    EXPECT_EQ(stamp, due - kFrame - lead.Lead()) << c.what;
  }
  PictureLead lead;
  EXPECT_EQ(lead.PictureTime(123 * kMs, {}), 123 * kMs);
  EXPECT_EQ(lead.Lead(), 0);
}

// Two pictures show a jump to a longer lead: the average stays until a
// third does, and they are not stamped after they were written (a recording
// stopped then would run on past its end).
TEST(PictureLead, PicturesOfAJumpNotYetTakenAreNotStampedAfterTheirWriting) {
  PictureLead lead;
  int64_t due = 5'000 * kMs;
  for (int n = 0; n < 100; ++n, due += kFrame) lead.PictureTime(due - 200 * kMs, {due});
  for (int n = 0; n < 2; ++n, due += kFrame) {
    const int64_t written = due - 325 * kMs;
    EXPECT_EQ(lead.PictureTime(written, {due}), written) << n;
  }
  EXPECT_EQ(lead.Lead(), 200 * kMs);
  EXPECT_EQ(lead.PictureTime(due - 325 * kMs, {due}), due - 325 * kMs) << "the jump taken";
  EXPECT_EQ(lead.Lead(), 325 * kMs);
}

}  // namespace
}  // namespace omvia
