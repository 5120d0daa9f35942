// Placement of captured sound on the track: gaps, overlaps, jitter and
// silence while the capture is quiet, at 48 kHz with 10 ms of tolerance.
#include <gtest/gtest.h>

#include "recorder/sound_timeline.h"

namespace omvia {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(SoundTimeline, PlacesBlocksByTheirCaptureTime) {
  struct Case {
    const char* what;
    int64_t written;  // samples already on the track
    int64_t timeNs;   // capture time of a 960-sample block
    int64_t silence;
    int64_t skip;
  };
  const Case cases[] = {
      {"first block at the start", 0, 0, 0, 0},
      {"next block right after the last", 4800, 100 * kMs, 0, 0},
      {"jitter within the tolerance", 4800, 105 * kMs, 0, 0},
      {"a gap becomes silence", 4800, 200 * kMs, 4800, 0},
      {"a late start is preceded by silence", 0, 1300 * kMs, 62400, 0},
      {"an overlap is cut", 9600, 185 * kMs, 0, 720},
      {"a block wholly on the track is dropped", 48000, 100 * kMs, 0, 960},
      {"sound from before the start is left out", 0, -50 * kMs, 0, 960},
      {"a block over the start keeps what follows it", 0, -10 * kMs, 0, 480},
  };
  for (const Case& c : cases) {
    SoundTimeline timeline(48000, 480);
    timeline.Advance(c.written);
    const SoundTimeline::Placement placement = timeline.Place(c.timeNs, 960);
    EXPECT_EQ(placement.silence, c.silence) << c.what;
    EXPECT_EQ(placement.skip, c.skip) << c.what;
  }
}

TEST(SoundTimeline, ASteadySmallOffsetMovesTheSoundOnceItsAverageIsLargeEnough) {
  struct Case {
    const char* what;
    int64_t lateMs;  // every 20 ms block is stamped this much after its place
    int64_t silence;  // silence written over 40 blocks
    int64_t skip;     // samples cut over 40 blocks
  };
  const Case cases[] = {
      {"jitter around the place moves nothing", 0, 0, 0},
      {"2 ms late stays within a third of the tolerance", 2, 0, 0},
      {"8 ms late moves the sound later", 8, 240, 0},
      {"8 ms early moves the sound earlier", -8, 0, 240},
  };
  for (const Case& c : cases) {
    SoundTimeline timeline(48000, 720);  // 15 ms
    int64_t silence = 0, skip = 0;
    for (int block = 0; block < 40; ++block) {
      // Alternating 3 ms of jitter on top of the steady offset.
      const int64_t jitterMs = block % 2 == 0 ? 3 : -3;
      const auto placement = timeline.Place((block * 20 + c.lateMs + jitterMs) * kMs, 960);
      silence += placement.silence;
      skip += placement.skip;
      timeline.Advance(placement.silence + 960 - placement.skip);
    }
    EXPECT_NEAR(silence, c.silence, 48) << c.what;
    EXPECT_NEAR(skip, c.skip, 48) << c.what;
  }
}

// A capture that stalled, was covered by silence and then delivers what it
// held: 40 ms of it lie on the track already, in 10 ms blocks. All of that is
// cut, not just the first block's worth, and the rest follows unbroken.
TEST(SoundTimeline, AnOverlapLongerThanABlockIsCutWhole) {
  SoundTimeline timeline(48000, 1440);  // 30 ms
  timeline.Advance(48000);
  int64_t skipped = 0;
  for (int block = 0; block < 10; ++block) {
    const auto placement = timeline.Place((960 + 10 * block) * kMs, 480);
    EXPECT_EQ(placement.silence, 0) << block;
    EXPECT_EQ(placement.skip, block < 4 ? 480 : 0) << block;
    skipped += placement.skip;
    timeline.Advance(480 - placement.skip);
  }
  EXPECT_EQ(skipped, 1920);
  EXPECT_EQ(timeline.Written(), 48000 + 6 * 480);
}

TEST(SoundTimeline, SilenceKeepsPaceOnlyOnceTheCaptureIsWellBehind) {
  SoundTimeline timeline(48000, 480);
  timeline.Advance(48000);  // one second on the track
  EXPECT_EQ(timeline.SilenceToCatchUp(1150 * kMs, 100 * kMs), 0) << "150 ms behind: the capture may still come";
  EXPECT_EQ(timeline.SilenceToCatchUp(1500 * kMs, 100 * kMs), 19200) << "filled up to 100 ms before now";
  EXPECT_EQ(timeline.SilenceToCatchUp(1500 * kMs, 0), 24000) << "at the end: up to now";
  EXPECT_EQ(timeline.SilenceToCatchUp(900 * kMs, 0), 0) << "ahead of now";
}

TEST(SoundTimeline, LongRecordingsKeepExactTimes) {
  SoundTimeline timeline(48000, 480);
  const int64_t tenHours = 36'000 * 1000 * kMs;
  timeline.Advance(48000LL * 36'000);
  EXPECT_EQ(timeline.TimeOf(timeline.Written()), tenHours);
  EXPECT_EQ(timeline.Place(tenHours + 500 * kMs, 960).silence, 24000);
}

}  // namespace
}  // namespace omvia
