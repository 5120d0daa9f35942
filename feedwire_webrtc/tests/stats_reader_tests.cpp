/*
 * Feeds hand-built WebRTC reports to StatsReader and byte counts to BitrateMeter, then checks the
 * resulting figures. Time is in microseconds and, wherever a bitrate is checked, set by the test,
 * so no test has to sleep. Bitrate needs two samples from the same reader or meter, which is why
 * those tests keep one object across calls while the round-trip cases build a new one each time.
 */
#include <gtest/gtest.h>

#include "bitrate_meter.h"
#include "stats_reader.h"

namespace {

using engine::Value;
using feedwire::LinkTransport;
using omvia_webrtc::StatsReport;

// The round trip is given in seconds and expected back in milliseconds, so 0.030 must read as
// 30.0. Both figures are passed as Value so that a case can supply strings or text that is not a
// number.
StatsReport pair(const std::string& id, Value nominated, Value rttSeconds, const char* state = "succeeded") {
  return {id, "candidate-pair", {{"state", Value(state)}, {"nominated", nominated}, {"currentRoundTripTime", rttSeconds}}};
}

// emplace leaves an existing entry alone, so a "kind" passed in by the caller would win over
// "video".
StatsReport videoInbound(std::map<std::string, Value> values) {
  values.emplace("kind", Value("video"));
  return {"in-video", "inbound-rtp", std::move(values)};
}

struct RttCase {
  const char* name;
  std::vector<StatsReport> reports;
  std::optional<double> sessionRtt;
  std::optional<double> expected;
};

TEST(StatsReader, RoundTripTimeFromThePairsOrTheSession) {
  // The nominated pair appears both last and first so that a reader relying on position fails one
  // of the two. Both also pass a session figure of 5.0, which must lose to the pair's 30.0.
  const std::vector<RttCase> cases = {
      {"nominated pair wins after another", {pair("a", Value(false), Value(0.010)), pair("b", Value(true), Value(0.030))}, 5.0, 30.0},
      {"nominated pair wins before another", {pair("b", Value(true), Value(0.030)), pair("a", Value(false), Value(0.010))}, 5.0, 30.0},
      {"string values count", {pair("s", Value("true"), Value("0.025"))}, std::nullopt, 25.0},
      {"first unnominated pair when none is nominated",
       {pair("a", Value(false), Value(0.040)), pair("b", Value(false), Value(0.010))}, std::nullopt, 40.0},
      {"pairs not succeeded are ignored", {pair("a", Value(true), Value(0.010), "in-progress")}, 12.5, 12.5},
      {"a pair without a number is ignored", {pair("a", Value(true), Value("fast"))}, 12.5, 12.5},
      {"no pair and no pong yet", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    feedwire::StatsReader reader([] { return int64_t(0); });
    auto stats = reader.read(c.reports, c.sessionRtt, LinkTransport::wifi);
    // Stops the test on a mismatch, because the next line dereferences the result.
    ASSERT_EQ(stats.rttMs.has_value(), c.expected.has_value()) << c.name;
    if (c.expected) EXPECT_NEAR(*stats.rttMs, *c.expected, 1e-9) << c.name;
  }
}

TEST(StatsReader, ReadsTheVideoInboundReportAndItsCodec) {
  int64_t now = 0;
  feedwire::StatsReader reader([&] { return now; });
  // The audio report comes first with 99 lost packets, so a reader that took the first inbound
  // report would miss the expected 3. The width 1280.7 must be cut to 1280, not rounded, and the
  // height arrives as a string.
  std::vector<StatsReport> reports = {
      {"in-audio", "inbound-rtp",
       {{"kind", Value("audio")}, {"packetsLost", Value(int64_t(99))}, {"bytesReceived", Value(int64_t(5))}}},
      {"codec-v", "codec", {{"mimeType", Value("video/VP8")}}},
      videoInbound({{"framesPerSecond", Value(29.5)},
                    {"frameWidth", Value(1280.7)},
                    {"frameHeight", Value("720")},
                    {"packetsLost", Value(int64_t(3))},
                    {"jitter", Value(0.0125)},
                    {"bytesReceived", Value(int64_t(1'000'000))},
                    {"codecId", Value("codec-v")}}),
  };
  auto first = reader.read(reports, 7.0, LinkTransport::usb);
  EXPECT_EQ(first.fps, 29.5);
  EXPECT_EQ(first.width, 1280);
  EXPECT_EQ(first.height, 720);
  EXPECT_EQ(first.packetsLost, 3);
  EXPECT_NEAR(*first.jitterMs, 12.5, 1e-9);
  EXPECT_EQ(first.codec, "VP8");
  EXPECT_EQ(first.transport, LinkTransport::usb);
  EXPECT_EQ(first.rttMs, 7.0);
  EXPECT_FALSE(first.bitrateKbps.has_value()) << "the first poll has no bitrate";

  now = 1'000'000;
  // Index 2 is the video report, so keep the order of the list above. The counter grows by 250,000
  // bytes, or 2,000,000 bits, over one second, which gives 2000 kbps.
  reports[2].values["bytesReceived"] = Value(int64_t(1'250'000));
  auto second = reader.read(reports, std::nullopt, LinkTransport::usb);
  ASSERT_TRUE(second.bitrateKbps.has_value());
  EXPECT_DOUBLE_EQ(*second.bitrateKbps, 2000.0);
}

TEST(StatsReader, KindFallsBackToMediaTypeAndMimeWithoutSlashIsTakenWhole) {
  feedwire::StatsReader reader([] { return int64_t(0); });
  // The last report has kind "audio" but mediaType "video". If mediaType were consulted there, its
  // width of 1 could replace the expected 640.
  std::vector<StatsReport> reports = {
      {"c", "codec", {{"mimeType", Value("H264")}}},
      {"in", "inbound-rtp", {{"mediaType", Value("video")}, {"codecId", Value("c")}, {"frameWidth", Value(int64_t(640))}}},
      {"other", "inbound-rtp", {{"kind", Value("audio")}, {"mediaType", Value("video")}, {"frameWidth", Value(int64_t(1))}}},
  };
  auto stats = reader.read(reports, std::nullopt, LinkTransport::wifi);
  EXPECT_EQ(stats.codec, "H264");
  EXPECT_EQ(stats.width, 640) << "a present kind decides over mediaType";
  EXPECT_EQ(stats.packetsLost, 0);
  EXPECT_FALSE(stats.fps.has_value());
}

TEST(StatsReader, BitrateAndFiguresComeFromThePictureStreamNotItsRetransmissions) {
  // The retransmission stream's report comes first or last, and may carry
  // the kind "video" too; either way the picture's own report counts.
  for (bool rtxFirst : {true, false}) {
    int64_t now = 0;
    feedwire::StatsReader reader([&] { return now; });
    auto reportsAt = [&](int64_t mediaBytes, int64_t rtxBytes) {
      // This report has the kind "video" but no track identifier, decoded frames or frame width,
      // unlike the picture's. Its figures would show up in the result: 500 more bytes give 4 kbps
      // alone or 2004 kbps when added to the picture's, and its 40 lost packets differ from 2.
      StatsReport rtx{"in-rtx", "inbound-rtp", {{"kind", Value("video")}, {"bytesReceived", Value(rtxBytes)},
                                                 {"packetsLost", Value(int64_t(40))}}};
      StatsReport picture = videoInbound({{"bytesReceived", Value(mediaBytes)},
                                          {"trackIdentifier", Value("video-0")},
                                          {"framesDecoded", Value(int64_t(300))},
                                          {"packetsLost", Value(int64_t(2))},
                                          {"frameWidth", Value(int64_t(1280))}});
      return rtxFirst ? std::vector<StatsReport>{rtx, picture} : std::vector<StatsReport>{picture, rtx};
    };
    // This read only sets the starting byte count and time for the bitrate, so its result is
    // dropped.
    reader.read(reportsAt(1'000'000, 9'000), std::nullopt, LinkTransport::wifi);
    now = 1'000'000;
    auto stats = reader.read(reportsAt(1'250'000, 9'500), std::nullopt, LinkTransport::wifi);
    ASSERT_TRUE(stats.bitrateKbps.has_value()) << "rtx first: " << rtxFirst;
    EXPECT_DOUBLE_EQ(*stats.bitrateKbps, 2000.0) << "rtx first: " << rtxFirst;
    EXPECT_EQ(stats.packetsLost, 2);
    EXPECT_EQ(stats.width, 1280);
  }
}

// With no reports and no session figure, only the transport passed in may differ from a default
// LinkStats. The comparison covers the whole struct.
TEST(StatsReader, NothingReportedGivesTheEmptyStatistics) {
  feedwire::StatsReader reader;
  feedwire::LinkStats expected;
  expected.transport = LinkTransport::hotspot;
  EXPECT_EQ(reader.read({}, std::nullopt, LinkTransport::hotspot), expected);
}

TEST(BitrateMeter, KilobitsPerSecondBetweenSamples) {
  struct Step {
    int64_t bytes;
    int64_t micros;
    std::optional<double> kbps;
  };
  // Each step is measured against what the earlier ones left behind, so their order matters. The
  // last step shows that a counter that went back still becomes the new baseline: from 500 to
  // 125,500 is 125,000 bytes, or 1,000,000 bits, in half a second, hence 2000 kbps.
  const std::vector<Step> steps = {
      {1'000'000, 10'000'000, std::nullopt},  // first sample
      {1'250'000, 11'000'000, 2000.0},
      {1'300'000, 11'000'000, std::nullopt},  // clock did not advance
      {500, 12'000'000, std::nullopt},        // counter went back: a new connection
      {125'500, 12'500'000, 2000.0},
  };
  // One meter serves the whole table; a new one per step would see only first samples and never
  // give a rate.
  feedwire::BitrateMeter meter;
  for (size_t i = 0; i < steps.size(); ++i) {
    auto kbps = meter.sample(steps[i].bytes, steps[i].micros);
    ASSERT_EQ(kbps.has_value(), steps[i].kbps.has_value()) << "step " << i;
    if (kbps) EXPECT_DOUBLE_EQ(*kbps, *steps[i].kbps) << "step " << i;
  }
}

}  // namespace
