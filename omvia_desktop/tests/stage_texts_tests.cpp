// The stage's decisions, without a window: head-up display read-outs, the
// recording time, where a click on the preview points in the phone's picture,
// and the texts of notices.
#include <gtest/gtest.h>

#include "feedwire/caps.h"
#include "focus_point.h"
#include "hud_texts.h"
#include "notice_feed.h"
#include "omvia_strings.h"

namespace {

using omvia::app::NormRect;
using omvia::app::OutputSettings;

// Latency is half the round trip plus the time of one frame. Without a round trip there is no
// figure at all, while a missing or zero frame rate counts as 30 frames a second, which also
// avoids a division by zero.
TEST(HudTexts, LatencyFromRoundTripAndFrameRate) {
  struct Case {
    std::optional<double> rtt, fps;
    const char* text;
    const char* level;
  };
  // The fifth row works out as 173 / 2 + 1000 / 60 = 86.5 + 16.7, shown as 103. The last is 217 +
  // 33.3, shown as 250 and already in the error band.
  const Case cases[] = {
      {200, 30, "133 ms", "warning"},  // 100 + 33.3
      {std::nullopt, 30, "\u2014 ms", "unknown"},
      {100, std::nullopt, "83 ms", "good"},  // unknown rate: 33 ms a frame
      {100, 0, "83 ms", "good"},
      {173, 60, "103 ms", "good"},
      {174, 30, "120 ms", "warning"},  // 87 + 33.3 rounds to 120: the yellow band starts there
      {434, 30, "250 ms", "error"},
  };
  for (const Case& c : cases) {
    const auto latency = omvia_ui::latencyMs(c.rtt, c.fps);
    EXPECT_EQ(omvia_ui::latencyText(latency), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(omvia_ui::latencyLevel(latency), c.level) << c.text;
  }
}

TEST(HudTexts, BitrateSizeBatteryAndRecordingTime) {
  // The input is in kilobits: 2450 / 1000 = 2.45, shown with one decimal as 2.5.
  EXPECT_EQ(omvia_ui::bitrateText(2450), "2.5 Mb/s");
  EXPECT_EQ(omvia_ui::bitrateText(std::nullopt), "");
  // The rate is rounded to a whole number and left out when unknown, but a missing width or height
  // empties the whole text.
  EXPECT_EQ(omvia_ui::frameSizeText(1280, 720, 29.6), QString::fromUtf8("1280×720 · 30"));
  EXPECT_EQ(omvia_ui::frameSizeText(1280, 720, std::nullopt), QString::fromUtf8("1280×720"));
  EXPECT_EQ(omvia_ui::frameSizeText(std::nullopt, 720, 30), "");

  struct Battery {
    int level;
    bool charging;
    const char* icon;
    bool low;
  };
  // Charging overrides both the icon and the low mark. Low ends between 15 and 16, inside the
  // quarter icon's span of 11 to 16 seen here, so the mark cannot be derived from the icon.
  for (const Battery& b : {Battery{15, false, "battery_quarter", true}, Battery{15, true, "battery_charging", false},
                           Battery{10, false, "battery_empty", true}, Battery{11, false, "battery_quarter", true},
                           Battery{16, false, "battery_quarter", false}, Battery{36, false, "battery_three_quarters", false},
                           Battery{76, false, "battery_full", false}}) {
    EXPECT_EQ(omvia_ui::batteryIcon(b.level, b.charging), b.icon) << b.level << b.charging;
    EXPECT_EQ(omvia_ui::batteryLow(b.level, b.charging), b.low) << b.level << b.charging;
  }

  // Minutes are not folded into hours: 3725 s is 62 * 60 + 5. Rounding comes before the split, so
  // 59.6 becomes 01:00 and not 00:60, and a negative time counts as zero.
  for (const auto& [seconds, text] : std::vector<std::pair<double, const char*>>{
           {0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {3725, "62:05"}, {59.6, "01:00"}, {-3, "00:00"}})
    EXPECT_EQ(omvia_ui::recordingTime(seconds), text) << seconds;
}

// A click is scaled to 0..1 of the preview and clamped, then mirror and flip are undone, and only
// then is it placed in the crop. For (400, 0) flipped, y goes from 0 to 1 and then to 0.1 + 1 *
// 0.5 = 0.6; flipping after the crop would give 0.9.
TEST(FocusPoint, ClicksMapThroughMirrorFlipAndCrop) {
  struct Case {
    QPointF click;
    bool mirror, flip;
    NormRect crop;
    QPointF expected;
  };
  const QSizeF preview(400, 200);
  const Case cases[] = {
      {{200, 100}, false, false, {}, {0.5, 0.5}},
      {{0, 0}, false, false, {}, {0, 0}},
      // the very left of a mirrored, cropped preview is the crop's right edge
      {{0, 100}, true, false, {0.25, 0.1, 0.5, 0.5}, {0.75, 0.35}},
      {{400, 0}, false, true, {0.25, 0.1, 0.5, 0.5}, {0.75, 0.6}},
      {{-50, 300}, false, false, {}, {0, 1}},  // outside the preview: clamped
  };
  for (const Case& c : cases) {
    OutputSettings output;
    output.mirror = c.mirror;
    output.flip = c.flip;
    output.crop = c.crop;
    const QPointF point = omvia_ui::picturePoint(c.click, preview, output);
    EXPECT_NEAR(point.x(), c.expected.x(), 1e-9) << c.click.x() << "," << c.click.y();
    EXPECT_NEAR(point.y(), c.expected.y(), 1e-9) << c.click.x() << "," << c.click.y();
  }
}

// The same caps object is changed step by step through none, focus, both and exposure only. Whole
// objects are compared, so a key the phone does not support would fail the test; focusMode goes
// along with the focus point only.
TEST(FocusPoint, ThePatchFollowsWhatThePhoneCanDo) {
  feedwire::DeviceCaps caps;
  EXPECT_FALSE(omvia_ui::focusPatch({0.2, 0.4}, caps).has_value()) << "neither focus nor exposure point: nothing sent";
  caps.focusPoint = true;
  EXPECT_EQ(*omvia_ui::focusPatch({0.2, 0.4}, caps),
            (feedwire::Json{{"focusPoint", {0.2, 0.4}}, {"focusMode", "auto"}}));
  caps.exposurePoint = true;
  EXPECT_EQ(*omvia_ui::focusPatch({0.2, 0.4}, caps),
            (feedwire::Json{{"focusPoint", {0.2, 0.4}}, {"focusMode", "auto"}, {"exposurePoint", {0.2, 0.4}}}));
  caps.focusPoint = false;
  EXPECT_EQ(*omvia_ui::focusPatch({0.2, 0.4}, caps), (feedwire::Json{{"exposurePoint", {0.2, 0.4}}}));
}

TEST(NoticeText, CatalogTextThenTheDetailExceptForAConnectedPhone) {
  omvia::ui::OmviaStrings strings;
  strings.setLanguage(QStringLiteral("en"));
  using omvia::app::Notice;
  // The catalog text already contains the name, so appending the detail would show "Pixel" twice.
  EXPECT_EQ(omvia_ui::noticeText(Notice{"connectedTo", {{"name", "Pixel"}}, false, QString("Pixel")}, strings),
            "Connected to Pixel");
  EXPECT_EQ(omvia_ui::noticeText(Notice{"badPin", {}, true, QString("Pixel")}, strings),
            QString::fromUtf8("Wrong PIN – Pixel"));
  EXPECT_EQ(omvia_ui::noticeText(Notice{"snapshotSaved", {}, false, std::nullopt}, strings), "Snapshot saved");
  // The same strings object is switched, so the German text shows that the notice is looked up at
  // call time.
  strings.setLanguage(QStringLiteral("de"));
  EXPECT_EQ(omvia_ui::noticeText(Notice{"connectedTo", {{"name", "Pixel"}}, false, std::nullopt}, strings),
            "Verbunden mit Pixel");
}

}  // namespace
