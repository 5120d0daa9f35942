/*
 * Pins down the two outward forms of OutputSettings and the small value types around it. The JSON
 * form is written as text with names for enumerations and read back leniently, with some mistakes
 * falling back to defaults and others rejecting the whole record. The map form, which goes to the
 * native side, uses indices for the colour look and background mode and keeps integers and doubles
 * apart. The default text and the fully changed settings at the top feed the encoding and
 * round-trip tests; the rest covers bitmaps, zoom rectangles, default detection and hashing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "effects/output_bitmap.h"
#include "effects/output_settings.h"

using namespace omvia::app;

namespace {

// Compared as text, so key order and number spelling count too: 0.0 must not turn into 0. It also
// shows the defaults that the lenient cases fall back to.
const std::string kDefaultJson =
    R"({"width":1280,"height":720,"fps":30,"rotation":0,"mirror":false,"flip":false,"crop":[0.0,0.0,1.0,1.0],)"
    R"("fit":"fill","adjust":{"brightness":0.0,"contrast":0.0,"saturation":0.0,"exposure":0.0,"gamma":1.0,)"
    R"("temperature":0.0,"tint":0.0,"hue":0.0,"sharpness":0.0,"vignette":0.0,"filter":"none","filterStrength":1.0},)"
    R"("chroma":{"enabled":false,"color":[0,177,64],"threshold":0.18,"smoothness":0.08,"spill":0.5},)"
    R"("beautify":0.0,"background":{"mode":"none","blur":8,"color":[20,20,24]},"autoFrame":false,)"
    R"("lowLight":false,"pipSource":-1,"pipRect":[0.7,0.68,0.27,0.27]})";

// Each value differs from its default in kDefaultJson, so a field lost in encoding or decoding
// comes back as the default and breaks the comparison. pipRect is set on the object first and
// relies on copyWith to carry it over.
OutputSettings everythingChanged() {
  OutputSettings s;
  s.pipRect = {0.1, 0.2, 0.3, 0.4};
  return s.copyWith({.width = 1920,
                     .height = 1080,
                     .fps = 60,
                     .rotation = 270,
                     .mirror = true,
                     .flip = true,
                     .crop = NormRect{0.25, 0.125, 0.5, 0.5},
                     .fit = FitMode::stretch,
                     .adjust = ImageAdjust{}.copyWith({.brightness = 0.5,
                                                       .contrast = -0.25,
                                                       .saturation = 0.75,
                                                       .exposure = -1.5,
                                                       .gamma = 1.8,
                                                       .temperature = 0.3,
                                                       .tint = -0.3,
                                                       .hue = 120.0,
                                                       .sharpness = 0.6,
                                                       .vignette = 0.4,
                                                       .filter = ColorLook::chrome,
                                                       .filterStrength = 0.5}),
                     .chroma = ChromaKeySettings{}.copyWith(
                         {.enabled = true, .color = Rgb{0, 71, 187}, .threshold = 0.3, .smoothness = 0.2, .spill = 0.9}),
                     .beautify = 0.7,
                     .background = BackgroundEffect{}.copyWith(
                         {.mode = BackgroundMode::replace, .blur = 20, .color = Rgb{1, 2, 3}}),
                     .autoFrame = true,
                     .lowLight = true,
                     .pipSource = 5});
}

// Throws on a missing key, so the failure names the key instead of dereferencing null. The result
// refers into the map passed in: with a temporary such as plain.toMap() it is valid only within
// the same full expression.
const engine::Value& at(const engine::Value& map, const char* key) {
  const engine::Value* v = map.find(key);
  if (!v) throw std::runtime_error(std::string("missing key ") + key);
  return *v;
}

}  // namespace

TEST(OutputSettingsJson, DefaultEncodesInFixedKeyOrderAndDecodesBack) {
  EXPECT_EQ(OutputSettings{}.toJsonText(), kDefaultJson);
  EXPECT_EQ(OutputSettings::fromJsonText(kDefaultJson), OutputSettings{});
}

// pipSource is written out as 5 but reads back as -1, so the decoded settings equal the original
// only after that one field is reset.
TEST(OutputSettingsJson, EveryFieldSurvivesTheRoundTripExceptThePipSource) {
  const OutputSettings original = everythingChanged();
  const Json json = original.toJson();
  EXPECT_EQ(json["pipSource"], 5);
  EXPECT_EQ(json["adjust"]["filter"], "chrome");
  EXPECT_EQ(json["background"]["mode"], "replace");
  EXPECT_EQ(json["fit"], "stretch");

  const OutputSettings decoded = OutputSettings::fromJsonText(original.toJsonText());
  EXPECT_EQ(decoded.pipSource, -1);
  EXPECT_EQ(decoded, original.copyWith({.pipSource = -1}));
}

TEST(OutputSettingsJson, CopyWithCarriesThePipRectOver) {
  OutputSettings s;
  s.pipRect = {0.5, 0.5, 0.1, 0.1};
  const OutputSettings changed = s.copyWith({.mirror = true});
  EXPECT_TRUE(changed.mirror);
  EXPECT_EQ(changed.pipRect, (NormRect{0.5, 0.5, 0.1, 0.1}));
  // copyWith returns a new object; the source must stay unchanged.
  EXPECT_FALSE(s.mirror);
}

// The predicate gets the settings decoded from the text and says whether they are as expected.
struct LenientCase {
  const char* json;
  std::function<bool(const OutputSettings&)> holds;
};

// Numbers are cut toward zero and held to the int range: 640.9 gives 640, -480.7 gives -480 and
// 1e20 gives 2147483647. A list that is too short or holds a wrong element is dropped whole, so
// ["a",2,3] leaves the default colour rather than a mix. Enumeration names must match exactly,
// case included: "Fit" falls back to fill. A flag is true only for a JSON true.
TEST(OutputSettingsJson, LenientDecodingFallsBackMemberByMember) {
  const OutputSettings d;
  const std::vector<LenientCase> cases = {
      {R"({})", [&](auto& s) { return s == d; }},
      {R"({"width":640.9,"height":-480.7,"fps":1e20})",
       [](auto& s) { return s.width == 640 && s.height == -480 && s.fps == 2147483647; }},
      {R"({"width":null})", [](auto& s) { return s.width == 1280; }},
      {R"({"mirror":"yes","flip":1,"autoFrame":true,"lowLight":"true"})",
       [](auto& s) { return !s.mirror && !s.flip && s.autoFrame && !s.lowLight; }},
      {R"({"crop":[0.1,0.2,0.5]})", [&](auto& s) { return s.crop == d.crop; }},
      {R"({"crop":[0.1,0.2,0.5,"x"],"pipRect":{"x":1}})",
       [&](auto& s) { return s.crop == d.crop && s.pipRect == d.pipRect; }},
      {R"({"crop":[0,1,0.5,0.25],"pipRect":[1,1,1,1]})",
       [](auto& s) { return s.crop == NormRect{0, 1, 0.5, 0.25} && s.pipRect == NormRect{1, 1, 1, 1}; }},
      {R"({"fit":"Fit"})", [](auto& s) { return s.fit == FitMode::fill; }},
      {R"({"fit":2})", [](auto& s) { return s.fit == FitMode::fill; }},
      {R"({"fit":"fit"})", [](auto& s) { return s.fit == FitMode::fit; }},
      {R"({"adjust":{"filter":"Sepia"}})", [](auto& s) { return s.adjust.filter == ColorLook::none; }},
      {R"({"adjust":{"filter":"invert","gamma":2}})",
       [](auto& s) { return s.adjust.filter == ColorLook::invert && s.adjust.gamma == 2.0 && s.adjust.hue == 0.0; }},
      {R"({"chroma":{"enabled":1,"color":[10.9,20,30]}})",
       [](auto& s) { return !s.chroma.enabled && s.chroma.color == Rgb{10, 20, 30}; }},
      {R"({"chroma":{"enabled":true,"color":[10,20]}})",
       [](auto& s) { return s.chroma.enabled && s.chroma.color == Rgb{0, 177, 64} && s.chroma.spill == 0.5; }},
      {R"({"background":{"mode":"color","blur":12.6,"color":["a",2,3]}})",
       [](auto& s) {
         // The blur of 12.6 is still taken, as 12, although the colour beside it is refused: each
         // member falls back by itself.
         return s.background.mode == BackgroundMode::color && s.background.blur == 12 &&
                s.background.color == Rgb{20, 20, 24};
       }},
      {R"({"background":{"mode":"sky"}})", [](auto& s) { return s.background.mode == BackgroundMode::none; }},
      {R"({"pipSource":3})", [](auto& s) { return s.pipSource == -1; }},
      {R"({"unknown":{"deep":[1,2]},"beautify":0.4})", [](auto& s) { return s.beautify == 0.4; }},
  };
  for (const auto& c : cases) {
    // The predicate yields only true or false, so the trace is what shows which text failed.
    SCOPED_TRACE(c.json);
    EXPECT_TRUE(c.holds(OutputSettings::fromJsonText(c.json)));
  }
}

// The strict side of decoding: a number field holding text, a boolean, a list or an object, or a
// nested group that is not an object, throws instead of falling back. Compare "mirror":"yes"
// above, which merely reads as false. A top level that is not an object and an object cut off
// before its closing brace are refused as well.
TEST(OutputSettingsJson, WrongKindOfNumberOrObjectRejectsTheRecord) {
  for (const char* json : {R"({"width":"640"})", R"({"fps":true})", R"({"beautify":[1]})", R"({"adjust":3})",
                           R"({"adjust":{"hue":"90"}})", R"({"chroma":"on"})", R"({"chroma":{"threshold":{}}})",
                           R"({"background":[]})", R"({"background":{"blur":"8"}})", R"([])", R"("output")",
                           R"({"width":1280)", R"()"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(OutputSettings::fromJsonText(json), OutputFormatError);
  }
}

// Enumerations are not treated alike here: fit keeps its name, while the look and the background
// mode become indices. Chrome is 8 and replace is 2, where the JSON form says "chrome" and
// "replace".
TEST(OutputSettingsMap, NativeFormWritesIndicesAndKeepsNumberKinds) {
  const engine::Value map = everythingChanged().toMap();
  ASSERT_TRUE(map.is<engine::ValueMap>());
  EXPECT_EQ(map.as<engine::ValueMap>().size(), 16u);
  EXPECT_EQ(at(map, "width"), engine::Value(1920));
  // The stored type is checked apart from the value, so a width turned into a double would fail
  // here.
  EXPECT_TRUE(at(map, "width").is<int32_t>());
  EXPECT_EQ(at(map, "mirror"), engine::Value(true));
  EXPECT_EQ(at(map, "fit"), engine::Value("stretch"));
  EXPECT_EQ(at(map, "crop"), engine::Value(engine::ValueList{0.25, 0.125, 0.5, 0.5}));
  EXPECT_EQ(at(map, "pipSource"), engine::Value(5));
  EXPECT_EQ(at(map, "pipRect"), engine::Value(engine::ValueList{0.1, 0.2, 0.3, 0.4}));
  EXPECT_TRUE(at(map, "beautify").is<double>());

  const engine::Value& adjust = at(map, "adjust");
  EXPECT_EQ(adjust.as<engine::ValueMap>().size(), 12u);
  EXPECT_EQ(at(adjust, "filter"), engine::Value(8));
  EXPECT_EQ(at(adjust, "hue"), engine::Value(120.0));
  EXPECT_EQ(at(at(map, "chroma"), "color"), engine::Value(engine::ValueList{0, 71, 187}));
  EXPECT_EQ(at(at(map, "background"), "mode"), engine::Value(2));
  EXPECT_EQ(at(at(map, "background"), "blur"), engine::Value(20));

  const OutputSettings plain;
  EXPECT_EQ(at(at(plain.toMap(), "adjust"), "filter"), engine::Value(0));
  // Together with none as 0 and chrome as 8, this fixes numbers the native side receives;
  // reordering ColorLook in a way that moves them fails here.
  EXPECT_EQ(at(at(plain.copyWith({.adjust = ImageAdjust{.filter = ColorLook::invert}}).toMap(), "adjust"), "filter"),
            engine::Value(9));
  EXPECT_EQ(
      at(at(plain.copyWith({.background = BackgroundEffect{.mode = BackgroundMode::color}}).toMap(), "background"),
         "mode"),
      engine::Value(3));
  // The default gamma is the whole number 1.0 and must still travel as a double.
  EXPECT_TRUE(at(at(plain.toMap(), "adjust"), "gamma").is<double>());
}

TEST(OutputBitmap, NativeFormCarriesPixelsAndPlacement) {
  // One pixel of four bytes, 1 by 1, placed at 10, 20 with half opacity.
  const OutputBitmap bitmap{{1, 2, 3, 4}, 1, 1, 10, 20, 0.5};
  const engine::Value map = bitmap.toMap();
  EXPECT_EQ(at(map, "rgba"), engine::Value(engine::Bytes{1, 2, 3, 4}));
  EXPECT_EQ(at(map, "x"), engine::Value(10));
  EXPECT_EQ(at(map, "y"), engine::Value(20));
  EXPECT_EQ(at(map, "width"), engine::Value(1));
  EXPECT_EQ(at(map, "opacity"), engine::Value(0.5));
}

TEST(NormRect, ZoomClampsLevelAndPan) {
  struct Case {
    double level, panX, panY;
    NormRect expected;
  };
  // The side is 1 / level and the pan shares out the free space: at level 4 the side is 0.25 and
  // 0.75 is free, so pan -1 gives 0 and pan 0.5 gives 0.375 * 1.5 = 0.5625. Level 0.5 acts as 1,
  // and 16 acts as 8 with a side of 0.125. Pans of 5 and -5 act as 1 and -1, giving 0.875 and 0.
  // At level 1 nothing is free, so the pan has no effect.
  for (const Case& c : std::vector<Case>{{2, 0, 0, {0.25, 0.25, 0.5, 0.5}},
                                         {2, 1, -1, {0.5, 0.0, 0.5, 0.5}},
                                         {0.5, 0, 0, {0, 0, 1, 1}},
                                         {1, 1, 1, {0, 0, 1, 1}},
                                         {16, 5, -5, {0.875, 0.0, 0.125, 0.125}},
                                         {4, -1, 0.5, {0.0, 0.5625, 0.25, 0.25}}}) {
    const NormRect r = NormRect::zoom(c.level, c.panX, c.panY);
    EXPECT_DOUBLE_EQ(r.x, c.expected.x) << c.level;
    EXPECT_DOUBLE_EQ(r.y, c.expected.y) << c.level;
    EXPECT_DOUBLE_EQ(r.w, c.expected.w) << c.level;
    EXPECT_DOUBLE_EQ(r.h, c.expected.h) << c.level;
  }
}

TEST(ImageAdjust, IsDefaultLooksAtEveryFieldIncludingTheLook) {
  EXPECT_TRUE(ImageAdjust{}.isDefault());
  EXPECT_FALSE(ImageAdjust{}.copyWith({.filter = ColorLook::mono}).isDefault());
  EXPECT_FALSE(ImageAdjust{}.copyWith({.filterStrength = 0.5}).isDefault());
  // A small difference counts; there is no tolerance around the default.
  EXPECT_FALSE(ImageAdjust{}.copyWith({.gamma = 1.01}).isDefault());
  // -0.0 equals 0.0 as a number though its bits differ, so a bytewise comparison would fail here.
  EXPECT_TRUE(ImageAdjust{}.copyWith({.brightness = -0.0}).isDefault());
  // Equal values must hash alike for use in unordered containers. The next check is no general
  // rule, since unequal values may collide; it pins only this pair.
  EXPECT_EQ(std::hash<ImageAdjust>{}(ImageAdjust{}), std::hash<ImageAdjust>{}(ImageAdjust{}.copyWith({})));
  EXPECT_NE(std::hash<NormRect>{}(NormRect{}), std::hash<NormRect>{}(NormRect{0, 0, 1, 0.5}));
}
