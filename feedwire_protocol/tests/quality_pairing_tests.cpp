/*
 * Tests the quality lookups, the bitrate formula, the pairing URI and the PIN helpers with fixed
 * inputs and exact results. Table cases pair an input with its expected value, and lookups that
 * miss must return a fallback instead of failing. PIN generation is made repeatable by passing
 * lambdas in place of a random source.
 */
#include "feedwire/pairing.h"
#include "feedwire/quality.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace feedwire {
namespace {

TEST(VideoResolution, FromNameAcceptsNamesAndLabelsElseFallback) {
  struct Case {
    std::optional<std::string_view> text;
    VideoResolution fallback;
    VideoResolution expected;
  };
  // "1440p" misses because that row is labelled "2K"; trying it with two fallbacks shows that the
  // caller's choice is returned and not a fixed default. The lookup is case-sensitive, so "P1080"
  // misses as well.
  const Case cases[] = {
      {"p1080", VideoResolution::p720, VideoResolution::p1080},
      {"1080p", VideoResolution::p720, VideoResolution::p1080},
      {"2K", VideoResolution::p720, VideoResolution::p1440},
      {"4K", VideoResolution::p720, VideoResolution::p2160},
      {"360p", VideoResolution::p720, VideoResolution::p360},
      {"1440p", VideoResolution::p720, VideoResolution::p720},
      {"1440p", VideoResolution::p480, VideoResolution::p480},
      {"P1080", VideoResolution::p360, VideoResolution::p360},
      {"", VideoResolution::p720, VideoResolution::p720},
      {std::nullopt, VideoResolution::p2160, VideoResolution::p2160},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoResolution::fromName(c.text, c.fallback), c.expected) << c.text.value_or("<none>");
  }
  // Leaving out the second argument makes p720 the fallback.
  EXPECT_EQ(VideoResolution::fromName("nonsense"), VideoResolution::p720);
}

TEST(VideoResolution, ClampToComparesPixelCounts) {
  EXPECT_EQ(VideoResolution(VideoResolution::p2160).clampTo(VideoResolution::p1080), VideoResolution::p1080);
  // A maximum above the current value does not raise it.
  EXPECT_EQ(VideoResolution(VideoResolution::p720).clampTo(VideoResolution::p1080), VideoResolution::p720);
  EXPECT_EQ(VideoResolution(VideoResolution::p1080).clampTo(VideoResolution::p1080), VideoResolution::p1080);
  // 640×480 has more pixels than 640×360 although the width is the same.
  EXPECT_EQ(VideoResolution(VideoResolution::p480).clampTo(VideoResolution::p360), VideoResolution::p360);
}

TEST(QualityEnums, NameLookupsFallBackToTheirDefaults) {
  EXPECT_EQ(VideoCodec::fromName("hevc"), VideoCodec::hevc);
  EXPECT_EQ(VideoCodec::fromName("vp8"), VideoCodec::vp8);
  EXPECT_EQ(VideoCodec::fromName("VP8"), VideoCodec::h264);
  EXPECT_EQ(VideoCodec::fromName(std::nullopt), VideoCodec::h264);
  EXPECT_EQ(StreamProfile::fromName("quality"), StreamProfile::quality);
  EXPECT_EQ(StreamProfile::fromName("lowLatency"), StreamProfile::lowLatency);
  // "Best quality" is the label of the quality profile, but profiles are found by name only, so it
  // gives balanced.
  EXPECT_EQ(StreamProfile::fromName("Best quality"), StreamProfile::balanced);
  EXPECT_EQ(StreamProfile::fromName(std::nullopt), StreamProfile::balanced);
  EXPECT_EQ(AudioSampleRate::fromHz(16000), AudioSampleRate::low);
  EXPECT_EQ(AudioSampleRate::fromHz(44100), AudioSampleRate::medium);
  // An unlisted rate goes to high, not to the nearest entry.
  EXPECT_EQ(AudioSampleRate::fromHz(22050), AudioSampleRate::high);
  EXPECT_EQ(AudioSampleRate::fromHz(std::nullopt), AudioSampleRate::high);
  EXPECT_EQ(AudioSampleRate(AudioSampleRate::medium).label(), "44.1 kHz");
  EXPECT_EQ(VideoCodec(VideoCodec::hevc).label(), "HEVC (H.265)");
}

TEST(StreamProfile, BitrateFollowsPixelRateAndStaysInBounds) {
  struct Case {
    StreamProfile profile;
    VideoResolution resolution;
    int fps;
    int expected;
  };
  // Worked through for the second row: 640 * 360 * 30 * 0.1 / 1000 is 691.2, times 0.7 is 483.84,
  // rounded to 484. The fourth gives 2764.8 and so 2765. The other rows, apart from the first, hit
  // a bound: 2160p at 60 fps would need about 79626 and stops at 40000, while 0 or -30 fps gives
  // 400. At 100000 fps the pixel rate no longer fits an int, so that row also guards the
  // floating-point arithmetic.
  const Case cases[] = {
      {StreamProfile::quality, VideoResolution::p1080, 30, 9953},
      {StreamProfile::lowLatency, VideoResolution::p360, 30, 484},
      {StreamProfile::quality, VideoResolution::p2160, 60, 40000},
      {StreamProfile::balanced, VideoResolution::p720, 30, 2765},
      {StreamProfile::lowLatency, VideoResolution::p360, 1, 400},
      {StreamProfile::balanced, VideoResolution::p360, 0, 400},
      {StreamProfile::balanced, VideoResolution::p360, -30, 400},
      {StreamProfile::quality, VideoResolution::p2160, 100000, 40000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.profile.bitrateKbps(c.resolution, c.fps), c.expected)
        << c.profile.name() << " " << c.resolution.name() << " @" << c.fps;
  }
}

TEST(PairingInfo, UriCarriesQueryInOrderWithFormEncoding) {
  struct Case {
    PairingInfo info;
    std::string expected;
  };
  // Without alternative addresses there is no alt key at all; with two, their comma is escaped.
  // The last row shows an empty pin as a bare key and ü as the escapes of its two UTF-8 bytes.
  const Case cases[] = {
      {{"192.168.1.20", 47800, "012345", "Studio PC", "abc", {}},
       "omvia://192.168.1.20:47800?pin=012345&name=Studio+PC&id=abc"},
      {{"192.168.1.20", 47801, "111111", "PC", "id-1", {"10.0.0.5", "192.168.137.1"}},
       "omvia://192.168.1.20:47801?pin=111111&name=PC&id=id-1&alt=10.0.0.5%2C192.168.137.1"},
      {{"127.0.0.1", 47800, "", "a&b=c/ü", "x_y.z~", {}},
       "omvia://127.0.0.1:47800?pin&name=a%26b%3Dc%2F%C3%BC&id=x_y.z~"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.info.toUri(), c.expected);
}

TEST(GeneratePin, SixDigitsFromTheGivenSourceKeepingLeadingZeros) {
  // Counts up from 0, so the expected "012345" fixes both the order of the digits and one draw per
  // digit.
  std::uint32_t next = 0;
  auto sequence = [&next](std::uint32_t bound) {
    EXPECT_EQ(bound, 10u);
    return next++ % bound;
  };
  EXPECT_EQ(generatePin(sequence), "012345");
  EXPECT_EQ(generatePin([](std::uint32_t) { return 0u; }), "000000");
  // The largest value a source may return for the bound, which must map to 9 without wrapping.
  EXPECT_EQ(generatePin([](std::uint32_t bound) { return bound - 1; }), "999999");
}

TEST(Pairing, OnlySixAsciiDigitsAreAPin) {
  for (const char* valid : {"000000", "482913", "999999"}) EXPECT_TRUE(isValidPin(valid)) << valid;
  // Several entries have the right length and fail on content alone. The last is six bytes long,
  // so the size check lets it through and it is refused because its bytes lie outside '0' to '9'.
  for (const char* invalid : {"", "78", "12345", "1234567", "12345a", " 12345", "12 345", "\xd9\xa1\xd9\xa2\xd9\xa3"}) {
    EXPECT_FALSE(isValidPin(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace feedwire
