#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "sound_playout.h"

namespace {

using omvia_webrtc::SoundPlayout;

constexpr int kRate = 48000;
constexpr uint64_t kBlock = 960;  // 20 ms
constexpr GstClockTime kBlockTime = 20 * GST_MSECOND;
// The sender's NTP time of its first block.
constexpr uint64_t kSenderStart = 3'900'000'000ull * GST_SECOND;

// Feeds `blocks` consecutive 20 ms blocks from block `first` on, stamped
// `jitter(n)` away from their true place, which starts at `start`.
template <typename Jitter>
void Feed(SoundPlayout& sound, int first, int blocks, GstClockTime start, Jitter jitter, bool senderKnown = true) {
  for (int n = first; n < first + blocks; ++n) {
    const GstClockTime stamp = start + n * kBlockTime + jitter(n);
    std::optional<uint64_t> sender;
    if (senderKnown) sender = kSenderStart + n * kBlockTime;
    sound.add(stamp, kRate, kBlock, n == 0, sender);
  }
}

TEST(SoundPlayout, FollowsTheSinksUnbrokenRunNotTheJitterOfTheStamps) {
  auto sound = std::make_shared<SoundPlayout>();
  EXPECT_FALSE(sound->runningTimeOf(kSenderStart).has_value()) << "nothing is known before any sound";
  EXPECT_FALSE(sound->runningTimeOfStamp(GST_SECOND).has_value());

  const GstClockTime start = 5 * GST_SECOND;
  struct Case {
    const char* what;
    GstClockTime (*jitter)(int n);
    int blocks;
    GstClockTime expectedShift;  // of the run from where the first block started it
  };
  const Case cases[] = {
      // Stamps within the sink's alignment threshold (40 ms) leave the run alone.
      {"stamps jitter by up to 30 ms", [](int n) -> GstClockTime { return (n % 3) * 15 * GST_MSECOND; }, 100, 0},
      // Stamps that stay beyond it for longer than the discont wait (1 s) move it.
      {"stamps 100 ms late from block 10 on",
       [](int n) -> GstClockTime { return n >= 10 ? 100 * GST_MSECOND : 0; }, 100, 100 * GST_MSECOND},
      // Shorter strays do not.
      {"stamps 100 ms late for half a second",
       [](int n) -> GstClockTime { return n >= 10 && n < 35 ? 100 * GST_MSECOND : 0; }, 100, 0},
  };
  for (const Case& c : cases) {
    auto run = std::make_shared<SoundPlayout>();
    Feed(*run, 0, c.blocks, start, c.jitter);
    const int last = c.blocks - 1;
    const auto played = run->runningTimeOf(kSenderStart + last * kBlockTime);
    ASSERT_TRUE(played.has_value()) << c.what;
    EXPECT_NEAR(static_cast<double>(*played), static_cast<double>(start + last * kBlockTime + c.expectedShift),
                static_cast<double>(GST_MSECOND))
        << c.what;
  }
}

TEST(SoundPlayout, ADiscontinuityRestartsTheRunAtItsStamp) {
  auto sound = std::make_shared<SoundPlayout>();
  const GstClockTime start = 2 * GST_SECOND;
  Feed(*sound, 0, 20, start, [](int) -> GstClockTime { return 0; });
  // Block 20 comes 30 ms late, flagged as a discontinuity: the sink resyncs.
  sound->add(start + 20 * kBlockTime + 30 * GST_MSECOND, kRate, kBlock, true, kSenderStart + 20 * kBlockTime);
  const auto played = sound->runningTimeOf(kSenderStart + 20 * kBlockTime);
  ASSERT_TRUE(played.has_value());
  EXPECT_EQ(*played, start + 20 * kBlockTime + 30 * GST_MSECOND);
}

// While the output settles, its sink plays later than it means to, by less
// and less in steps (sink_playout_lag.h): the sound is placed where it is
// heard, and so are the pictures timed by it. A single reading far off (a
// thread held up between its two clocks) moves nothing.
TEST(SoundPlayout, ASinkPlayingLateMovesWhereTheSoundIsHeard) {
  auto sound = std::make_shared<SoundPlayout>();
  const GstClockTime start = 3 * GST_SECOND;
  struct Step {
    int64_t readMs;   // the sink's lag read with the block
    int64_t placedMs; // where the block is heard, after its stamp
  };
  const Step steps[] = {{40, 40}, {40, 40}, {40, 40}, {40, 40}, {240, 40}, {40, 40},
                        {40, 40}, {10, 40}, {10, 40}, {10, 10}, {10, 10}};
  for (int n = 0; n < int(std::size(steps)); ++n) {
    const GstClockTime stamp = start + n * kBlockTime;
    const auto played =
        sound->add(stamp, kRate, kBlock, n == 0, kSenderStart + n * kBlockTime, steps[n].readMs * int64_t(GST_MSECOND));
    ASSERT_TRUE(played.has_value()) << n;
    EXPECT_EQ(*played, stamp + steps[n].placedMs * GST_MSECOND) << n;
    EXPECT_EQ(sound->runningTimeOf(kSenderStart + n * kBlockTime), *played) << n;
  }
}

TEST(SoundPlayout, WithoutSenderReportsTheStampsAverageDistanceFromTheRunCounts) {
  auto sound = std::make_shared<SoundPlayout>();
  const GstClockTime start = GST_SECOND;
  // Every stamp 30 ms late, within the threshold: the run stays where the
  // first block put it and the stamps lie 30 ms after it. The sound that
  // goes with a picture stamped at 10 s is the one stamped a packet (20 ms)
  // later: it left the sender only once its last sample was captured.
  sound->add(start, kRate, kBlock, true, std::nullopt);
  Feed(*sound, 1, 200, start, [](int) -> GstClockTime { return 30 * GST_MSECOND; }, false);
  EXPECT_FALSE(sound->runningTimeOf(kSenderStart).has_value());
  const auto played = sound->runningTimeOfStamp(10 * GST_SECOND);
  ASSERT_TRUE(played.has_value());
  EXPECT_NEAR(static_cast<double>(*played), static_cast<double>(10 * GST_SECOND + 20 * GST_MSECOND - 30 * GST_MSECOND),
              static_cast<double>(GST_MSECOND));
}

// The decoded sound on its way to the output: its buffers carry the sender's
// capture time as the receiving RTP session stamped it from the RTP time
// stamp, which the Opus decoder's output lags by the encoder's look-ahead.
TEST(SoundPlayout, DecodedSoundIsTimedByItsCaptureNotByTheEncodersLookAhead) {
  gst_init(nullptr, nullptr);
  GstPad* source = gst_pad_new("src", GST_PAD_SRC);
  GstPad* sink = gst_pad_new("sink", GST_PAD_SINK);
  gst_pad_set_chain_function(sink, [](GstPad*, GstObject*, GstBuffer* buffer) -> GstFlowReturn {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  });
  ASSERT_EQ(gst_pad_link(source, sink), GST_PAD_LINK_OK);
  gst_pad_set_active(sink, TRUE);
  gst_pad_set_active(source, TRUE);
  auto sound = std::make_shared<SoundPlayout>();
  sound->watch(source, nullptr);

  gst_pad_push_event(source, gst_event_new_stream_start("sound"));
  gst_pad_push_event(source, gst_event_new_caps(gst_caps_from_string(
                                 "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1")));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  gst_pad_push_event(source, gst_event_new_segment(&segment));
  GstCaps* ntp = gst_caps_new_empty_simple("timestamp/x-ntp");
  for (int n = 0; n < 10; ++n) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kBlock * 2, nullptr);
    gst_buffer_memset(buffer, 0, 0, kBlock * 2);
    GST_BUFFER_PTS(buffer) = n * kBlockTime;
    if (n == 0) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    gst_buffer_add_reference_timestamp_meta(buffer, ntp, kSenderStart + n * kBlockTime, GST_CLOCK_TIME_NONE);
    ASSERT_EQ(gst_pad_push(source, buffer), GST_FLOW_OK);
  }
  gst_caps_unref(ntp);

  // 312 samples at 48 kHz: the sound stamped kSenderStart was captured 6.5 ms
  // before, and what was captured at kSenderStart plays 6.5 ms after it.
  const auto played = sound->runningTimeOf(kSenderStart);
  ASSERT_TRUE(played.has_value());
  EXPECT_EQ(*played, 6'500 * GST_USECOND);
  gst_pad_set_active(source, FALSE);
  gst_pad_set_active(sink, FALSE);
  gst_object_unref(source);
  gst_object_unref(sink);
}

}  // namespace
