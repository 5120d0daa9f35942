/*
 * Checks how DeviceCaps and CameraSettings travel to and from JSON: defaults, lenient decoding,
 * rejected types and round trips. Decoded values are mostly compared as whole objects, while
 * encoded ones are compared as text, which also fixes the key order. The merge tests start from a
 * prepared CameraSettings and apply one patch at a time. Tables of inputs run in loops that stream
 * the JSON text, so a failure names the patch or object that caused it.
 */
#include "feedwire/camera_settings.h"
#include "feedwire/caps.h"

#include <gtest/gtest.h>

#include <functional>

namespace feedwire {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Defaults are not uniformly off: screenDim and timeLapse start true, so a sender that omits them
// is taken to support both.
TEST(DeviceCaps, EmptyObjectGivesDefaults) {
  DeviceCaps caps = DeviceCaps::fromJson(Json::object());
  EXPECT_EQ(caps, DeviceCaps{});
  EXPECT_TRUE(caps.lenses.empty());
  EXPECT_EQ(caps.maxResolution, VideoResolution::p720);
  EXPECT_EQ(caps.maxFps, 30);
  EXPECT_FALSE(caps.torch || caps.focusPoint || caps.manualFocus || caps.stereoMic || caps.backgroundCapture);
  EXPECT_TRUE(caps.screenDim && caps.timeLapse);
  EXPECT_FALSE(caps.zoom || caps.exposureBias || caps.iso || caps.whiteBalanceKelvin);
  EXPECT_EQ(caps.codecs, std::vector<VideoCodec>{VideoCodec::h264});
  // The four unset ranges are left out of the text altogether rather than written as null.
  EXPECT_EQ(caps.toJson().dump(),
            R"({"lenses":[],"maxResolution":"p720","maxFps":30,"torch":false,"focusPoint":false,"focusLock":false,)"
            R"("manualFocus":false,"exposurePoint":false,"exposureLock":false,"shutter":false,"whiteBalanceLock":false,)"
            R"("codecs":["h264"],"stereoMic":false,"backgroundCapture":false,"screenDim":true,"timeLapse":true})");
}

TEST(DeviceCaps, DecodesLenientlyWhereAllowed) {
  DeviceCaps caps = DeviceCaps::fromJson(parse(R"({
    "lenses":[{"id":"0"},{"id":"1","facing":"front","kind":"periscope","label":"Selfie"}],
    "maxResolution":"4K","maxFps":59.9,"torch":"true","screenDim":0,"timeLapse":false,
    "codecs":["av1","vp8",null],"zoom":[8,1],"iso":[100,200,400],"exposureBias":{"min":1}})"));
  ASSERT_EQ(caps.lenses.size(), 2u);
  // A lens needs only its id; facing then becomes back and kind becomes other. The unknown kind
  // "periscope" below also ends as other.
  EXPECT_EQ(caps.lenses[0], (LensInfo{"0", LensFacing::back, LensKind::other, std::nullopt}));
  EXPECT_EQ(caps.lenses[1], (LensInfo{"1", LensFacing::front, LensKind::other, "Selfie"}));
  // The label "4K" is accepted in place of the name "p2160".
  EXPECT_EQ(caps.maxResolution, VideoResolution::p2160);
  // Fractions are cut off, not rounded: 59.9 gives 59.
  EXPECT_EQ(caps.maxFps, 59);
  // The string "true" is not a boolean, so torch keeps its default of false; for the same reason
  // the number 0 leaves screenDim true.
  EXPECT_FALSE(caps.torch);
  EXPECT_TRUE(caps.screenDim);
  EXPECT_FALSE(caps.timeLapse);
  // Entries are converted one by one without dropping or merging: "av1" and null each turn into
  // h264, so three entries in give three out, duplicates included.
  EXPECT_EQ(caps.codecs, (std::vector<VideoCodec>{VideoCodec::h264, VideoCodec::vp8, VideoCodec::h264}));
  // A reversed pair is kept as sent, neither sorted nor refused.
  EXPECT_EQ(caps.zoom, (NumRange{8, 1}));
  EXPECT_FALSE(caps.iso);
  EXPECT_FALSE(caps.exposureBias);
}

TEST(DeviceCaps, RejectsPresentValuesOfTheWrongType) {
  // Each text has a single fault, and that is enough to fail the whole object. An unknown facing
  // such as "side" throws, although an unknown kind does not, and a number in codecs throws
  // although null is tolerated there.
  const char* failing[] = {
      R"({"lenses":{}})",
      R"({"lenses":["0"]})",
      R"({"lenses":[{"facing":"back"}]})",
      R"({"lenses":[{"id":7}]})",
      R"({"lenses":[{"id":"0","facing":"side"}]})",
      R"({"lenses":[{"id":"0","facing":1}]})",
      R"({"lenses":[{"id":"0","label":3}]})",
      R"({"maxResolution":1080})",
      R"({"maxFps":"30"})",
      R"({"zoom":[1,"8"]})",
      R"({"codecs":"h264"})",
      R"({"codecs":[264]})",
  };
  for (const char* text : failing) EXPECT_THROW(DeviceCaps::fromJson(parse(text)), DecodeError) << text;
}

TEST(DeviceCaps, RoundTripsEveryField) {
  // The flags are all set opposite to their defaults, so a field lost in either direction comes
  // back different and breaks the final comparison.
  DeviceCaps caps;
  caps.lenses = {{"0", LensFacing::back, LensKind::main, "Wide"}, {"2", LensFacing::external, LensKind::tele, {}}};
  caps.maxResolution = VideoResolution::p1440;
  caps.maxFps = 60;
  caps.torch = caps.focusPoint = caps.focusLock = caps.manualFocus = true;
  caps.exposurePoint = caps.exposureLock = caps.shutter = caps.whiteBalanceLock = true;
  caps.stereoMic = caps.backgroundCapture = true;
  caps.screenDim = caps.timeLapse = false;
  caps.zoom = NumRange{1, 10};
  caps.exposureBias = NumRange{-2, 2};
  caps.iso = NumRange{50, 3200};
  caps.whiteBalanceKelvin = NumRange{2800, 7500};
  caps.codecs = {VideoCodec::hevc, VideoCodec::vp8};
  Json json = caps.toJson();
  // Whole numbers in a range are written as floating point, hence 1.0 and not 1.
  EXPECT_EQ(json["zoom"].dump(), "[1.0,10.0]");
  // A lens without a label has no label key at all.
  EXPECT_EQ(json["lenses"][1].dump(), R"({"id":"2","facing":"external","kind":"tele"})");
  // Goes through text rather than passing the Json object on, so dumping and parsing are part of
  // the round trip.
  EXPECT_EQ(DeviceCaps::fromJson(Json::parse(json.dump())), caps);
}

// A wrong length or container means "no value", but a list of exactly two whose element is not a
// number throws.
TEST(RangeAndPoint, OnlyTwoElementListsCount) {
  EXPECT_EQ(NumRange::fromJson(parse("[5, 1.5]")), (NumRange{5, 1.5}));
  EXPECT_FALSE(NumRange::fromJson(parse("[1, 2, 3]")));
  EXPECT_FALSE(NumRange::fromJson(parse("null")));
  EXPECT_FALSE(NumRange::fromJson(parse("{}")));
  EXPECT_THROW(NumRange::fromJson(parse("[1, null]")), DecodeError);
  // Points are clamped per coordinate to 0..1, so 1.5 becomes 1 and -0.2 becomes 0; ranges are not
  // clamped.
  EXPECT_EQ(NormPoint::fromJson(parse("[1.5, -0.2]")), (NormPoint{1, 0}));
  EXPECT_EQ(NormPoint::fromJson(parse("[0.25, 0.75]")), (NormPoint{0.25, 0.75}));
}

// Unset optionals are written as null here, unlike in DeviceCaps, and sampleRate is written in
// hertz rather than by name.
TEST(CameraSettings, DefaultsEncodeAllKeysInOrder) {
  EXPECT_EQ(CameraSettings{}.toJson().dump(),
            R"({"lensId":null,"resolution":"p720","fps":30,"torch":false,"zoom":1.0,"focusMode":"auto",)"
            R"("focusPoint":null,"focusDistance":null,"exposureMode":"auto","exposurePoint":null,)"
            R"("exposureBias":0.0,"iso":null,"shutterSeconds":null,"whiteBalanceMode":"auto","kelvin":null,)"
            R"("codec":"h264","profile":"balanced","landscape":true,"micMuted":false,"stereo":false,)"
            R"("sampleRate":48000,"dimScreen":false,"paused":false})");
}

TEST(CameraSettings, MergeAppliesEachKeysRule) {
  // The base differs from the defaults in many fields, so keeping the current value can be told
  // from resetting it: a null fps must leave 60, not give 30.
  CameraSettings current;
  current.lensId = "1";
  current.resolution = VideoResolution::p1080;
  current.fps = 60;
  current.zoom = 2.5;
  current.exposureBias = 1.0;
  current.iso = 400;
  current.kelvin = 5000;
  current.focusMode = FocusMode::manual;
  current.focusPoint = NormPoint{0.5, 0.5};
  current.codec = VideoCodec::hevc;
  current.profile = StreamProfile::quality;
  current.sampleRate = AudioSampleRate::low;
  current.torch = true;

  struct Case {
    const char* patch;
    // Edits a copy of the base into the expected result; an empty body means the patch must change
    // nothing.
    std::function<void(CameraSettings&)> expectedChange;
  };
  // Null clears lensId and iso and sets exposureBias to 0.0, but leaves resolution, fps and zoom
  // alone. Unknown words differ too: a resolution or focusMode keeps its current value, while a
  // codec or profile falls to h264 or balanced even though the base holds hevc and quality. The
  // sample rate is truncated before the lookup, so 44100.7 matches 44100. A torch value that is
  // not a boolean gives false, not the current true.
  const Case cases[] = {
      {R"({})", [](CameraSettings&) {}},
      {R"({"unknownKey":5})", [](CameraSettings&) {}},
      {R"({"lensId":null})", [](CameraSettings& s) { s.lensId.reset(); }},
      {R"({"lensId":"3"})", [](CameraSettings& s) { s.lensId = "3"; }},
      {R"({"resolution":"4K"})", [](CameraSettings& s) { s.resolution = VideoResolution::p2160; }},
      {R"({"resolution":"1440p"})", [](CameraSettings&) {}},
      {R"({"resolution":null})", [](CameraSettings&) {}},
      {R"({"fps":24.9})", [](CameraSettings& s) { s.fps = 24; }},
      {R"({"fps":null})", [](CameraSettings&) {}},
      {R"({"zoom":3})", [](CameraSettings& s) { s.zoom = 3.0; }},
      {R"({"zoom":null})", [](CameraSettings&) {}},
      {R"({"exposureBias":null})", [](CameraSettings& s) { s.exposureBias = 0.0; }},
      {R"({"iso":null})", [](CameraSettings& s) { s.iso.reset(); }},
      {R"({"shutterSeconds":0.01})", [](CameraSettings& s) { s.shutterSeconds = 0.01; }},
      {R"({"focusPoint":[1.5,-0.2]})", [](CameraSettings& s) { s.focusPoint = NormPoint{1, 0}; }},
      {R"({"focusPoint":"none"})", [](CameraSettings& s) { s.focusPoint.reset(); }},
      {R"({"exposurePoint":[0.1,0.9]})", [](CameraSettings& s) { s.exposurePoint = NormPoint{0.1, 0.9}; }},
      {R"({"focusMode":"locked"})", [](CameraSettings& s) { s.focusMode = FocusMode::locked; }},
      {R"({"focusMode":"macro"})", [](CameraSettings&) {}},
      {R"({"focusMode":3})", [](CameraSettings&) {}},
      {R"({"whiteBalanceMode":"manual","kelvin":3200})",
       [](CameraSettings& s) {
         s.whiteBalanceMode = WhiteBalanceMode::manual;
         s.kelvin = 3200;
       }},
      {R"({"codec":"av1"})", [](CameraSettings& s) { s.codec = VideoCodec::h264; }},
      {R"({"codec":"vp8"})", [](CameraSettings& s) { s.codec = VideoCodec::vp8; }},
      {R"({"profile":"fast"})", [](CameraSettings& s) { s.profile = StreamProfile::balanced; }},
      {R"({"sampleRate":44100.7})", [](CameraSettings& s) { s.sampleRate = AudioSampleRate::medium; }},
      {R"({"sampleRate":22050})", [](CameraSettings& s) { s.sampleRate = AudioSampleRate::high; }},
      {R"({"torch":"true"})", [](CameraSettings& s) { s.torch = false; }},
      {R"({"paused":true,"micMuted":true,"stereo":1})",
       [](CameraSettings& s) {
         // The patch also holds "stereo":1, which has no line here because a number does not
         // switch the flag on.
         s.paused = true;
         s.micMuted = true;
       }},
      {R"({"landscape":"no"})", [](CameraSettings&) {}},
      {R"({"landscape":false})", [](CameraSettings& s) { s.landscape = false; }},
  };
  for (const Case& c : cases) {
    // Starts afresh from the base for each case, so the cases do not build on one another.
    CameraSettings expected = current;
    c.expectedChange(expected);
    EXPECT_EQ(current.merge(Json::parse(c.patch)), expected) << c.patch;
  }
}

TEST(CameraSettings, MergeFailsWholeOnForbiddenTypesAndLeavesValueUnchanged) {
  CameraSettings current;
  current.zoom = 2.0;
  // The first patch pairs a valid zoom with a bad fps, so a merge that applied keys as it went
  // would leave zoom at 4.
  const char* failing[] = {
      R"({"zoom":4,"fps":"30"})", R"({"lensId":5})",        R"({"resolution":1080})",
      R"({"zoom":"2"})",          R"({"iso":[100]})",       R"({"focusPoint":[0.5,"x"]})",
      R"({"codec":1})",           R"({"profile":true})",    R"({"sampleRate":"48000"})",
      R"({"exposureBias":false})", R"({"kelvin":{}})",
  };
  for (const char* patch : failing) EXPECT_THROW(current.merge(Json::parse(patch)), DecodeError) << patch;
  // The patch itself must be an object; even an empty array is refused.
  EXPECT_THROW(current.merge(Json::parse("[]")), DecodeError);
  // Still the value set before the loop, after every failed merge.
  EXPECT_EQ(current.zoom, 2.0);
}

// Unset fields travel as null, and merging null onto a default object must leave them unset, so
// the full encoding also works as a patch.
TEST(CameraSettings, EncodedSettingsMergeBackOntoDefaults) {
  CameraSettings settings;
  settings.lensId = "2";
  settings.resolution = VideoResolution::p480;
  settings.zoom = 1.75;
  settings.focusPoint = NormPoint{0.2, 0.3};
  settings.focusDistance = 0.4;
  settings.exposureMode = ExposureMode::locked;
  settings.exposureBias = -1.5;
  settings.shutterSeconds = 0.002;
  settings.codec = VideoCodec::hevc;
  settings.profile = StreamProfile::lowLatency;
  settings.landscape = false;
  settings.sampleRate = AudioSampleRate::low;
  settings.dimScreen = true;
  Json json = settings.toJson();
  EXPECT_EQ(json["sampleRate"].dump(), "16000");
  EXPECT_EQ(json["focusPoint"].dump(), "[0.2,0.3]");
  EXPECT_EQ(CameraSettings{}.merge(Json::parse(json.dump())), settings);
}

}  // namespace
}  // namespace feedwire
