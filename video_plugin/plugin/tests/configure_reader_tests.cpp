// "configure" read into PipelineConfig as a partial update, then sanitised.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "plugin/argument_readers.h"
#include "plugin/configure_reader.h"

namespace omvia_native {
namespace {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using omvia::PipelineConfig;

// Starts from the given config, so a second call can build on the result of the first. The checks
// see the values after both steps, reading and sanitising.
PipelineConfig Configured(const Value& map, PipelineConfig config = {}) {
  ReadConfigure(map, config);
  omvia::SanitiseConfig(config);
  return config;
}

// Every field, so a case can say "only this changed".
bool SameConfig(const PipelineConfig& a, const PipelineConfig& b) {
  // The comparisons are exact, with no tolerance. A NaN that got into a field would differ even
  // from itself, so such a case fails rather than passing unnoticed.
  const auto sameRect = [](const omvia::RectF& x, const omvia::RectF& y) {
    return x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h;
  };
  const omvia::ColorAdjust &p = a.adjust, &q = b.adjust;
  // A field added to PipelineConfig must be added here too, or a case that changes it by mistake
  // still passes.
  return a.width == b.width && a.height == b.height && a.fps == b.fps && a.rotation == b.rotation &&
         a.mirror == b.mirror && a.flip == b.flip && sameRect(a.crop, b.crop) && a.fit == b.fit &&
         p.brightness == q.brightness && p.contrast == q.contrast && p.saturation == q.saturation &&
         p.exposure == q.exposure && p.gamma == q.gamma && p.temperature == q.temperature && p.tint == q.tint &&
         p.hue == q.hue && p.filter == q.filter && p.filterStrength == q.filterStrength &&
         a.sharpness == b.sharpness && a.vignette == b.vignette && a.chroma.enabled == b.chroma.enabled &&
         a.chroma.r == b.chroma.r && a.chroma.g == b.chroma.g && a.chroma.b == b.chroma.b &&
         a.chroma.threshold == b.chroma.threshold && a.chroma.smoothness == b.chroma.smoothness &&
         a.chroma.spill == b.chroma.spill && a.beautify == b.beautify && a.background.mode == b.background.mode &&
         a.background.blur == b.background.blur && a.background.r == b.background.r &&
         a.background.g == b.background.g && a.background.b == b.background.b && a.autoFrame == b.autoFrame &&
         a.autoFramePadding == b.autoFramePadding && a.lowLight == b.lowLight && a.pipSource == b.pipSource &&
         sameRect(a.pipRect, b.pipRect);
}

// One row of the table: the map goes through Configured, while expect edits a fresh PipelineConfig
// that is never sanitised. This works only while the defaults pass SanitiseConfig unchanged, which
// the "empty map" row checks.
struct Case {
  const char* name;
  Value map;
  std::function<void(PipelineConfig&)> expect;  // applied to the defaults
};

TEST(ConfigureReader, PartialUpdatesAndSanitising) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows fall into three groups. A value of the wrong kind leaves its field alone. A readable
  // value out of range is pulled in: width 10 gives 64, fps 500 gives 120. Width 1922 is even
  // already and still drops to 1920, so the rounding is coarser than to even numbers. Some values
  // wrap: colour 300 keeps its low 8 bits, 300 - 256 = 44, and -1 gives 255. Lists skip entries
  // that are not numbers before counting, so four numbers and a string make a crop, but three and
  // a string do not. "sharpness" is read from inside "adjust" although its field lies outside it.
  const Case cases[] = {
      {"empty map", ValueMap{}, [](auto&) {}},
      {"hue alone", ValueMap{{"adjust", ValueMap{{"hue", 30.0}}}}, [](auto& c) { c.adjust.hue = 30; }},
      {"adjust not a map", ValueMap{{"adjust", ValueList{Value(1.0)}}}, [](auto&) {}},
      {"float field from int", ValueMap{{"adjust", ValueMap{{"gamma", int32_t{2}}, {"sharpness", int64_t{1}}}}},
       [](auto& c) { c.adjust.gamma = 2, c.sharpness = 1; }},
      {"float field wrong kind or NaN", ValueMap{{"beautify", "0.5"}, {"autoFramePadding", nan}}, [](auto&) {}},
      {"filter from double", ValueMap{{"adjust", ValueMap{{"filter", 9.7}}}}, [](auto& c) { c.adjust.filter = 9; }},
      {"width 1922", ValueMap{{"width", int32_t{1922}}}, [](auto& c) { c.width = 1920; }},
      {"width 10", ValueMap{{"width", int32_t{10}}}, [](auto& c) { c.width = 64; }},
      {"negative height", ValueMap{{"height", int32_t{-720}}}, [](auto& c) { c.height = 64; }},
      {"huge width", ValueMap{{"width", int32_t{1 << 30}}}, [](auto& c) { c.width = omvia::kMaxOutputSide; }},
      {"width as double", ValueMap{{"width", 641.9}}, [](auto& c) { c.width = 640; }},
      {"int field keeps low 32 bits", ValueMap{{"height", int64_t{(int64_t{1} << 32) + 480}}},
       [](auto& c) { c.height = 480; }},
      {"width as string", ValueMap{{"width", "1920"}}, [](auto&) {}},
      {"fps 0", ValueMap{{"fps", int32_t{0}}}, [](auto& c) { c.fps = 1; }},
      {"fps 500", ValueMap{{"fps", int32_t{500}}}, [](auto& c) { c.fps = 120; }},
      {"mirror needs a bool", ValueMap{{"mirror", int32_t{1}}, {"flip", true}}, [](auto& c) { c.flip = true; }},
      {"crop of 4", ValueMap{{"crop", ValueList{0.1, 0.2, int32_t{0}, int64_t{1}}}},
       [](auto& c) { c.crop = {0.1f, 0.2f, 0, 1}; }},
      {"crop of 3", ValueMap{{"crop", ValueList{0.1, 0.2, 0.5}}}, [](auto&) {}},
      {"crop with a string left at 3", ValueMap{{"crop", ValueList{0.1, "x", 0.2, 0.5}}}, [](auto&) {}},
      {"crop with a string and 4 numbers", ValueMap{{"crop", ValueList{0.1, "x", 0.2, 0.5, 0.6}}},
       [](auto& c) { c.crop = {0.1f, 0.2f, 0.5f, 0.6f}; }},
      {"fit", ValueMap{{"fit", "stretch"}}, [](auto& c) { c.fit = omvia::kFitStretch; }},
      {"fit in capitals", ValueMap{{"fit", "FIT"}}, [](auto&) {}},
      {"fit as number", ValueMap{{"fit", int32_t{1}}}, [](auto&) {}},
      {"chroma colour low 8 bits", ValueMap{{"chroma", ValueMap{{"color", ValueList{300.0, 255.0, int32_t{-1}}}}}},
       [](auto& c) { c.chroma.r = 44, c.chroma.g = 255, c.chroma.b = 255; }},
      {"chroma colour of 2", ValueMap{{"chroma", ValueMap{{"color", ValueList{1.0, 2.0}}, {"enabled", true}}}},
       [](auto& c) { c.chroma.enabled = true; }},
      {"background", ValueMap{{"background", ValueMap{{"mode", int32_t{2}}, {"blur", 12.0}, {"color", ValueList{1.0, 2.0, 3.0}}}}},
       [](auto& c) { c.background.mode = 2, c.background.blur = 12, c.background.r = 1, c.background.g = 2, c.background.b = 3; }},
      {"pipSource double", ValueMap{{"pipSource", 7.9}}, [](auto& c) { c.pipSource = 7; }},
      {"pipSource int64", ValueMap{{"pipSource", int64_t{1} << 40}}, [](auto& c) { c.pipSource = int64_t{1} << 40; }},
      {"pipRect", ValueMap{{"pipRect", ValueList{0.0, 0.0, 0.5, 0.5}}}, [](auto& c) { c.pipRect = {0, 0, 0.5f, 0.5f}; }},
      {"flags", ValueMap{{"autoFrame", true}, {"lowLight", true}}, [](auto& c) { c.autoFrame = c.lowLight = true; }},
  };
  // The row's name is printed on failure, since SameConfig only says that something differs, not
  // which field.
  for (const Case& c : cases) {
    PipelineConfig expected;
    c.expect(expected);
    EXPECT_TRUE(SameConfig(Configured(c.map), expected)) << c.name;
  }
}

// Covers the two ways a key can be silent, missing or null, at the top level and inside a nested
// map.
TEST(ConfigureReader, AbsentOrNullKeysKeepEarlierValues) {
  PipelineConfig config = Configured(ValueMap{{"pipSource", int32_t{4}}, {"adjust", ValueMap{{"hue", 10.0}}}});
  // The earlier config is passed in as the base. The second "adjust" holds only tint, so hue
  // staying at 10 shows that nested maps are merged field by field and not replaced as a whole.
  config = Configured(ValueMap{{"pipSource", Value()}, {"adjust", ValueMap{{"tint", 0.5}}}}, config);
  EXPECT_EQ(config.pipSource, 4);
  EXPECT_EQ(config.adjust.hue, 10);
  EXPECT_EQ(config.adjust.tint, 0.5f);
}

TEST(ArgumentReaders, IntegersFromEveryNumericKindAndDefaultsOtherwise) {
  // One key for each kind of input: both integer widths, a negative fraction, a digit in text,
  // infinity, and a finite double far beyond int64.
  const Value args = ValueMap{{"a", int32_t{-3}}, {"b", int64_t{1} << 40}, {"c", -2.9}, {"d", "5"},
                              {"e", std::numeric_limits<double>::infinity()}, {"f", 1e300}};
  EXPECT_EQ(ReadInteger(args, "a", 0), -3);
  EXPECT_EQ(ReadInteger(args, "b", 0), int64_t{1} << 40);
  // Fractions are cut toward zero: -2.9 gives -2, where rounding down would give -3.
  EXPECT_EQ(ReadInteger(args, "c", 0), -2);
  // Text is not parsed, even when it holds a number, so the default 9 comes back.
  EXPECT_EQ(ReadInteger(args, "d", 9), 9);
  EXPECT_EQ(ReadInteger(args, "e", 9), 9);
  // A finite value that is too large stops at the int64 maximum, unlike infinity, which yields the
  // default.
  EXPECT_EQ(ReadInteger(args, "f", 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ReadInteger(args, "missing", -1), -1);
  // ReadInt32 clamps: 1 << 40 becomes 2147483647. The integer fields of "configure" behave
  // differently and keep the low 32 bits, as the height row in the table above shows.
  EXPECT_EQ(ReadInt32(args, "b", 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ReadNumber(args, "a", 1.0), -3.0);
  EXPECT_EQ(ReadNumber(args, "d", 1.0), 1.0);
  // An integer 0 is not taken as false; the default true is returned.
  EXPECT_TRUE(ReadBool(Value(ValueMap{{"x", int32_t{0}}}), "x", true));
  // Numbers are not turned into text, nor text into bytes. Both readers answer with an empty
  // result instead.
  EXPECT_EQ(ReadString(args, "a"), "");
  EXPECT_TRUE(ReadBytes(args, "d").empty());
}

}  // namespace
}  // namespace omvia_native
