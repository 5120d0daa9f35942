// The lead of the sound heard at a moment: that of the pictures due then.
#include <gtest/gtest.h>

#include "recorder/lead_history.h"

namespace omvia {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(LeadHistory, TheSoundTakesTheLeadOfThePicturesDueWhenItIsHeard) {
  LeadHistory leads;
  EXPECT_EQ(leads.At(1000 * kMs), std::nullopt) << "before any picture";
  // The lead falls quickly, as while a sound output settles; one picture
  // held up is written after the next.
  leads.Add(1000 * kMs, 400 * kMs);
  leads.Add(1040 * kMs, 360 * kMs);
  leads.Add(1120 * kMs, 280 * kMs);
  leads.Add(1080 * kMs, 320 * kMs);
  struct Case {
    const char* what;
    int64_t heardMs;
    std::optional<int64_t> leadMs;
  };
  const Case cases[] = {
      {"a picture's own moment", 1040, 360},
      {"between two pictures, in proportion", 1020, 380},
      {"between the late picture and its neighbours", 1100, 300},
      {"shortly after the last picture", 1180, 280},
      {"shortly before the first", 950, 400},
      {"long after the last picture", 1300, std::nullopt},
      {"long before the first", 800, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<int64_t> lead = leads.At(c.heardMs * kMs);
    if (c.leadMs) {
      ASSERT_TRUE(lead.has_value()) << c.what;
      EXPECT_EQ(*lead, *c.leadMs * kMs) << c.what;
    } else {
      EXPECT_EQ(lead, std::nullopt) << c.what;
    }
  }
}

TEST(LeadHistory, KeepsSecondsOfPicturesAndForgetsThemWhenCleared) {
  LeadHistory leads;
  for (int n = 0; n <= 300; ++n) leads.Add(n * 33 * kMs, (200 + n) * kMs);  // ten seconds
  EXPECT_EQ(leads.At(9900 * kMs), (500) * kMs) << "the newest";
  EXPECT_EQ(leads.At(6600 * kMs), (400) * kMs) << "three seconds back";
  EXPECT_EQ(leads.At(3300 * kMs), std::nullopt) << "long gone";
  leads.Clear();
  EXPECT_EQ(leads.At(9900 * kMs), std::nullopt);
}

}  // namespace
}  // namespace omvia
