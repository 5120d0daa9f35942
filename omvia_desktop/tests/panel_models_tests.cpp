// The side panels' models without a window: what each panel offers for a
// phone's capabilities, what reaches the controller and the phone for the
// user's input, and that bad input reaches neither.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>

#include "../../omvia_native/tests/run_task.h"
#include "audio_panel_model.h"
#include "connection_panel_model.h"
#include "effects_panel_model.h"
#include "fresh_store.h"
#include "general_panel_model.h"
#include "image_panel_model.h"
#include "peer_test_media.h"
#include "phone_camera_controls.h"
#include "receiver_controller.h"
#include "recording_native.h"
#include "signaling_test_client.h"
#include "typed_name.h"
#include "webrtc_plugin/peer_connection_factory.h"

using namespace omvia_ui;
using feedwire::DeviceCaps;
using feedwire::Json;
using feedwire::NumRange;
using omvia::app::OutputSettings;

namespace {

// Texts as their keys, with arguments appended, so tests read what was asked.
QString keyText(const QString& key, const QVariantMap& args) {
  // For example the key usbReady with a count of 0 becomes "usbReady count=0". The map is sorted
  // by name, so several arguments come out in a fixed order.
  QString text = key;
  for (auto it = args.cbegin(); it != args.cend(); ++it) text += " " + it.key() + "=" + it.value().toString();
  return text;
}

// Gives the first row with this id, or an empty map when no section has it; the tests read an
// empty map as "not offered".
QVariantMap findRow(const std::vector<PanelSection>& sections, const QString& id) {
  for (const auto& section : sections) {
    for (const QVariant& row : section.rows) {
      if (row.toMap().value("id") == id) return row.toMap();
    }
  }
  return {};
}

QStringList optionLabels(const QVariantMap& row) {
  QStringList labels;
  for (const QVariant& option : row.value("options").toList()) labels << option.toMap().value("label").toString();
  return labels;
}

// An index of -1 means that nothing is selected and gives a null string. An index past the
// options, or a row that does not exist, gives an empty text too.
QString selectedLabel(const QVariantMap& row) {
  const int index = row.value("index").toInt();
  return index < 0 ? QString() : optionLabels(row).value(index);
}

// ---- Names the user types ----

TEST(TypedNames, AreCleanedAndCutWithoutSplittingACharacter) {
  // The limit is 63 bytes of UTF-8, not characters. After 61 letters the 4-byte emoji would end at
  // 65, so it is dropped whole; after 59 it ends at exactly 63 and stays.
  const QString longName(300, QChar('a'));
  const QString camera = QString::fromUtf8("\xF0\x9F\x93\xB7");  // a 4-byte emoji
  // Line breaks inside a name become a space, while other control characters and the right-to-left
  // override U+202E vanish without leaving one. The literal with \x01 and \x7f is written in
  // pieces because a hex escape would take the following B or C as further digits.
  struct Case {
    QString typed;
    QString expected;
  } cases[] = {
      {"  Desk  ", "Desk"},
      {"", ""},
      {" \t\n ", ""},
      {"Studio\nPC", "Studio PC"},
      {"A\x01" "B\x7f" "C", "ABC"},
      {QString::fromUtf8("evil\u202Egnp.exe"), "evilgnp.exe"},
      {camera + " Studio", camera + " Studio"},
      {longName, QString(63, QChar('a'))},
      {QString(61, QChar('x')) + camera, QString(61, QChar('x'))},
      {QString(59, QChar('x')) + camera, QString(59, QChar('x')) + camera},
  };
  for (const auto& c : cases) {
    const QString cleaned = cleanName(c.typed, kComputerNameBytes);
    EXPECT_EQ(cleaned, c.expected) << c.typed.toStdString();
    EXPECT_LE(cleaned.toUtf8().size(), kComputerNameBytes);
  }
}

TEST(SavedPhones, NamesThatDifferOnlyInCaseShowOnce) {
  // The first id in the list wins: with a present, b is dropped as the same name, and without a, b
  // is kept. The id d has no saved name and is still shown.
  const QMap<QString, QString> names{{"a", "Desk"}, {"b", "desk"}, {"c", "Pixel"}};
  EXPECT_EQ(ConnectionPanelModel::uniqueTrusted({"a", "b", "c", "d"}, names), (QStringList{"a", "c", "d"}));
  EXPECT_EQ(ConnectionPanelModel::uniqueTrusted({"b", "c", "d"}, names), (QStringList{"b", "c", "d"}));
}

// ---- The phone's camera controls from its capabilities ----

TEST(PhoneCameraControls, OfferOnlyWhatThePhoneCanDo) {
  // Whatever is not set here stays as a default DeviceCaps has it, and the checks below for
  // missing lens, zoom and white balance rows rest on those defaults.
  DeviceCaps caps;
  caps.maxFps = 30;
  caps.maxResolution = feedwire::VideoResolution::p1080;
  feedwire::CameraSettings settings;
  settings.resolution = feedwire::VideoResolution::p2160;
  auto sections = phoneCameraSections(caps, settings, keyText);
  EXPECT_EQ(optionLabels(findRow(sections, "fps")), (QStringList{"15", "24", "30"}));
  EXPECT_EQ(optionLabels(findRow(sections, "resolution")), (QStringList{"360p", "480p", "720p", "1080p"}));
  EXPECT_EQ(selectedLabel(findRow(sections, "resolution")), "1080p") << "4K shows as the phone's maximum";
  EXPECT_TRUE(findRow(sections, "lens").isEmpty());
  EXPECT_TRUE(findRow(sections, "zoom").isEmpty());
  EXPECT_TRUE(findRow(sections, "whiteBalanceMode").isEmpty());
  EXPECT_EQ(optionLabels(findRow(sections, "focusMode")), (QStringList{"auto"}));
  EXPECT_FALSE(findRow(sections, "torch").isEmpty()) << "the torch is offered whatever the caps say";

  // A higher limit only adds the 60 item. The menu is a fixed set of rates cut at the maximum, so
  // the current 25 is not inserted into it.
  caps.maxFps = 60;
  settings.fps = 25;
  sections = phoneCameraSections(caps, settings, keyText);
  EXPECT_EQ(optionLabels(findRow(sections, "fps")), (QStringList{"15", "24", "30", "60"}));
  EXPECT_EQ(findRow(sections, "fps").value("index").toInt(), -1) << "25 fps is not an item: no selection";
}

TEST(PhoneCameraControls, ZoomSliderRangeIsAlwaysUsable) {
  // The upper end is held to 10 and then raised to at least 0.1 above the lower end. So 0.5 to 20
  // becomes 0.5 to 10, the reversed 5 to 2 becomes 5 to 5.1, and 12 to 30 becomes 12 to 12.1,
  // because the limit of 10 lies below its start.
  struct Case {
    NumRange reported, slider;
  } cases[] = {
      {{1, 5}, {1, 5}}, {{1, 1}, {1, 1.1}}, {{0.5, 20}, {0.5, 10}}, {{5, 2}, {5, 5.1}}, {{12, 30}, {12, 12.1}},
  };
  for (const auto& c : cases) {
    const NumRange got = zoomSliderRange(c.reported);
    EXPECT_NEAR(got.min, c.slider.min, 1e-9);
    EXPECT_NEAR(got.max, c.slider.max, 1e-9) << c.reported.min << ".." << c.reported.max;
    EXPECT_GT(got.max, got.min);
  }
}

TEST(PhoneCameraControls, ManualModesShowTheirSlidersAndSendValidPatches) {
  DeviceCaps caps;
  caps.shutter = true;
  caps.iso = NumRange{800, 100};  // nonsense: no ISO slider
  caps.whiteBalanceKelvin = NumRange{2000, 8000};
  caps.exposureBias = NumRange{-2, 2};
  caps.codecs = {};
  // A lens with a label of its own shows that label. The others are described by facing and kind:
  // an external lens reads as back, and the kind is left out for a main lens, which leaves just
  // "front".
  caps.lenses = {{"x1", feedwire::LensFacing::external, feedwire::LensKind::tele, std::nullopt},
                 {"f", feedwire::LensFacing::front, feedwire::LensKind::main, std::nullopt},
                 {"w", feedwire::LensFacing::back, feedwire::LensKind::ultraWide, std::string("Wide")}};
  feedwire::CameraSettings settings;
  // The shutter and kelvin sliders belong to the manual modes, so both modes are set before the
  // rows are built. The ISO slider is missing below in spite of manual exposure, because its range
  // is reversed.
  settings.exposureMode = feedwire::ExposureMode::manual;
  settings.whiteBalanceMode = feedwire::WhiteBalanceMode::manual;
  settings.exposureBias = -1.3;
  const auto sections = phoneCameraSections(caps, settings, keyText);

  EXPECT_EQ(optionLabels(findRow(sections, "lens")), (QStringList{"back · tele", "front", "Wide"}));
  EXPECT_EQ(selectedLabel(findRow(sections, "lens")), "back · tele") << "no lens in the settings: the first";
  EXPECT_TRUE(findRow(sections, "codec").isEmpty()) << "an empty codec list offers nothing to choose";
  EXPECT_TRUE(findRow(sections, "iso").isEmpty());
  EXPECT_EQ(optionLabels(findRow(sections, "exposureMode")), (QStringList{"auto", "manual"}));
  EXPECT_EQ(findRow(sections, "exposureBias").value("readout"), "-1.3");
  const QVariantMap shutter = findRow(sections, "shutter");
  ASSERT_FALSE(shutter.isEmpty());
  EXPECT_EQ(shutter.value("readout"), "1/60");
  // The ends of the slider go through cameraReadout and cameraPatch instead of being compared as
  // raw numbers. What counts is that both functions read the slider's scale alike: its upper end
  // shows as 1/4 and is sent as 0.25 seconds.
  EXPECT_EQ(cameraReadout("shutter", shutter.value("max").toDouble()), "1/4");
  EXPECT_EQ(cameraReadout("shutter", shutter.value("min").toDouble()), "1/8000");
  EXPECT_EQ(*cameraPatch("shutter", shutter.value("max")), (Json{{"shutterSeconds", 0.25}}));
  EXPECT_EQ(findRow(sections, "kelvin").value("readout"), "5500 K");

  // Each patch carries only the field that changed. Most ids are also the field's name in the
  // patch, but lens is sent as lensId.
  struct Sent {
    QString id;
    QVariant value;
    Json patch;
  } sent[] = {
      {"lens", "w", {{"lensId", "w"}}},          {"resolution", "p480", {{"resolution", "p480"}}},
      {"fps", 24, {{"fps", 24}}},                {"landscape", false, {{"landscape", false}}},
      {"zoom", 2.5, {{"zoom", 2.5}}},            {"focusMode", "manual", {{"focusMode", "manual"}}},
      {"kelvin", 4000.0, {{"kelvin", 4000.0}}},  {"dimScreen", true, {{"dimScreen", true}}},
  };
  for (const auto& s : sent) EXPECT_EQ(*cameraPatch(s.id, s.value), s.patch) << s.id.toStdString();
}

// ---- Input is checked against the rows shown ----

class SamplePanel : public PanelModel {
 public:
  // The first refresh has to be made here: build() is virtual, and a call from the base class's
  // constructor would not reach this class.
  SamplePanel() : PanelModel(keyText) { refresh(); }
  // Holds what came through the checks of activate(), in order; a refused input leaves no entry.
  std::vector<std::pair<QString, QVariant>> received;

 protected:
  // One row of each kind, including a disabled slider and a dropdown that mixes a text value with
  // a number. The button's row id is phone, but its action id is forget, and that is what
  // activate() is given.
  std::vector<PanelSection> build() const override {
    return {{"s",
             {switchRow("on", "On", false), sliderRow("level", "Level", -1, 1, 0, "0"),
              sliderRow("locked", "Locked", 0, 1, 0, "0", 0, false), dropdownRow("size", "Size", {{"a", "A"}, {2, "Two"}}, "a"),
              buttonRow("phone", {"Phone"}, "forget", "Forget", {}), infoRow("info", {"Info"})}}};
  }
  void onActivate(const QString& id, const QVariant& value) override { received.emplace_back(id, value); }
};

TEST(PanelInput, OnlyValuesThePanelOffersGetThrough) {
  struct Case {
    QString id;
    QVariant value;
    // No value means that onActivate must not be called. This differs from an empty QVariant,
    // which is what an accepted button press delivers.
    std::optional<QVariant> accepted;
  } cases[] = {
      {"on", true, true},
      {"on", "yes", std::nullopt},
      {"level", 0.5, 0.5},
      {"level", 7.0, 1.0},
      {"level", "-42", -1.0},
      {"level", std::nan(""), std::nullopt},
      {"level", "abc", std::nullopt},
      {"locked", 0.5, std::nullopt},
      {"size", "a", "a"},
      {"size", "2", 2},
      {"size", "b", std::nullopt},
      {"forget", {}, QVariant()},
      {"info", {}, std::nullopt},
      {"hidden", true, std::nullopt},
  };
  // Sliders pull numbers into their range, also numbers given as text: 7 becomes 1 and "-42"
  // becomes -1. NaN and words have no nearest value and are refused. A dropdown never picks a
  // neighbour: "2" matches the option with the number 2, while "b" matches none.
  for (const auto& c : cases) {
    // A new panel for each case, so that received holds the result of this input alone.
    SamplePanel panel;
    panel.activate(c.id, c.value);
    if (!c.accepted) {
      EXPECT_TRUE(panel.received.empty()) << c.id.toStdString() << " " << c.value.toString().toStdString();
      continue;
    }
    ASSERT_EQ(panel.received.size(), 1u) << c.id.toStdString();
    EXPECT_EQ(panel.received[0].second, *c.accepted) << c.id.toStdString();
  }
  SamplePanel panel;
  EXPECT_EQ(panel.readout("level", 9), "1.00") << "a read-out never shows a value beyond the range";
}

// ---- Panels on the real controller with a recording native channel ----

class ControllerPanels : public ::testing::Test {
 protected:
  // The store comes first because the controller keeps working on it. The answers are in place
  // before the controller exists, so calls that it makes while being built find them as well.
  void SetUp() override {
    store = omvia::app::testing::freshStore();
    for (const char* method : {"configure", "loadSegmenter", "setOverlay", "setBackgroundImage"}) {
      fake.answers[method] = engine::MethodReply::success();
    }
    controller = std::make_unique<omvia::app::ReceiverController>(*store, fake.native, webrtc);
  }

  // Searches from the newest call backwards, so the field comes from the latest configure. The
  // result is null when configure was not called at all.
  const engine::Value* configuredField(const char* key) const {
    const auto& calls = fake.calls;
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->method == "configure") return it->arguments.find(key);
    }
    return nullptr;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // controller goes while the store, the factory and the recording channel it was given still
  // exist. The reference to the factory likewise has to come after media, which owns it.
  test_support::RecordingNative fake;
  PeerTestMedia media;
  omvia_webrtc::PeerConnectionFactory& webrtc = media.factory;
  std::unique_ptr<omvia::app::Store> store;
  std::unique_ptr<omvia::app::ReceiverController> controller;
};

TEST_F(ControllerPanels, ImagePanelCropsResetsAndKeepsPresets) {
  ImagePanelModel panel(*controller, keyText);
  EXPECT_FALSE(panel.row("panX").value("enabled").toBool()) << "no panning at zoom 1";
  // At zoom 1 the crop is the whole picture and there is nowhere to move it, so the input has to
  // be dropped even when it arrives from elsewhere than the greyed slider.
  panel.activate("panX", 1.0);
  EXPECT_EQ(controller->userOutput().crop, omvia::app::NormRect{}) << "a disabled slider changes nothing";

  // Zoom 2 leaves a window half as wide and high. Pan 1 pushes it to the right end, x = 1 - 0.5 =
  // 0.5, and without vertical pan it stays in the middle at y = 0.25. The typed 9 is pulled back
  // to zoom 4, which makes the window 1/4 = 0.25 wide.
  panel.activate("cropZoom", 2.0);
  panel.activate("panX", 1.0);
  EXPECT_EQ(controller->userOutput().crop, (omvia::app::NormRect{0.5, 0.25, 0.5, 0.5}));
  panel.activate("cropZoom", 9.0);  // typed beyond the slider
  EXPECT_DOUBLE_EQ(controller->userOutput().crop.w, 0.25);
  EXPECT_EQ(panel.row("cropZoom").value("readout"), "4.0×");

  panel.activate("outputSize", "1080x1920");
  EXPECT_EQ(controller->userOutput().width, 1080);
  EXPECT_EQ(controller->userOutput().height, 1920);
  // Unlike a slider value, a size that is not in the list is dropped, not brought to the nearest
  // one.
  panel.activate("outputSize", "99999x99999");
  EXPECT_EQ(controller->userOutput().width, 1080) << "only the listed sizes";
  const engine::Value* width = configuredField("width");
  ASSERT_TRUE(width);
  EXPECT_EQ(width->as<int32_t>(), 1080) << "the native side got the new size";

  // The crop and the output size have both been changed by now, yet reset stays off: they do not
  // count for it, while the filter and hue set next do.
  EXPECT_FALSE(panel.row("reset").value("tappable").toBool());
  panel.activate("filterLook", "sepia");
  panel.activate("hue", 500.0);
  EXPECT_DOUBLE_EQ(controller->userOutput().adjust.hue, 180);
  EXPECT_EQ(panel.row("hue").value("readout"), "180°");
  EXPECT_TRUE(panel.row("reset").value("tappable").toBool());
  panel.activate("reset");
  EXPECT_DOUBLE_EQ(controller->userOutput().adjust.hue, 0);
  EXPECT_EQ(controller->userOutput().adjust.filter, omvia::app::ColorLook::sepia) << "the filter stays";
  EXPECT_TRUE(panel.row("reset").value("tappable").toBool()) << "a filter alone keeps reset tappable";

  // A name of nothing but white space saves nothing, which is why only two presets are counted
  // below. The tab in the next name becomes a space and the outer spaces go.
  panel.savePreset("  \n ");
  panel.savePreset("  Portrait\tcall ");
  // The size changes before the second preset is saved, so that loading the first one has a
  // difference to bring back: from 640 to 1080 wide.
  panel.activate("outputSize", "640x360");
  panel.savePreset("Small");
  ASSERT_EQ(controller->presets().size(), 2u);
  EXPECT_EQ(controller->presets()[0].first, "Portrait call");
  panel.activate("preset:Portrait call");
  // The preset need not be in force when activate() returns, so the test lets the event loop run
  // until the width arrives.
  EXPECT_TRUE(feedwire::testing::waitUntil([&] { return controller->userOutput().width == 1080; }));
  panel.activate("deletePreset:Small");
  EXPECT_TRUE(panel.row("preset:Small").isEmpty());
}

TEST_F(ControllerPanels, EffectsPanelKeysChromaAndLocksTheTimeLapseWhileRecording) {
  EffectsPanelModel panel(*controller, keyText);
  EXPECT_TRUE(panel.row("keyColor").isEmpty());
  // Chroma key needs something behind the person, so switching it on here selects a colour
  // background. Further down it is switched on with blur already chosen, and that choice is kept.
  panel.activate("chroma", true);
  EXPECT_EQ(controller->userOutput().background.mode, omvia::app::BackgroundMode::color);
  EXPECT_EQ(panel.row("keyColor").value("index").toInt(), 0);
  // The value is the index of a swatch, counted from 0. With six swatches 5 is the last, and 6 is
  // refused without touching the colour.
  panel.activate("bgColor", 2);
  EXPECT_EQ(controller->userOutput().background.color, (omvia::app::Rgb{10, 132, 255}));
  panel.activate("bgColor", 6);
  EXPECT_EQ(controller->userOutput().background.color, (omvia::app::Rgb{10, 132, 255})) << "no seventh swatch";
  // Pulled up to the lower end of the slider, 0.02.
  panel.activate("threshold", -3.0);
  EXPECT_DOUBLE_EQ(controller->userOutput().chroma.threshold, 0.02);

  panel.activate("chroma", false);
  panel.activate("bgMode", "blur");
  panel.activate("chroma", true);
  EXPECT_EQ(controller->userOutput().background.mode, omvia::app::BackgroundMode::blur) << "blur stays";
  panel.activate("chroma", false);
  // Beyond the end of the slider, so it becomes the largest blur, 24.
  panel.activate("bgBlur", 30.4);
  EXPECT_EQ(controller->userOutput().background.blur, 24);
  EXPECT_TRUE(fake.count("loadSegmenter") >= 1) << "blur without chroma key needs the model";

  panel.activate("timelapse", 4);
  EXPECT_EQ(controller->timelapse(), 4);
  panel.activate("timelapse", 5);
  EXPECT_EQ(controller->timelapse(), 4) << "5 is not offered";

  panel.chooseOverlayImage("");
  EXPECT_TRUE(panel.row("overlayRemove").isEmpty()) << "a cancelled dialog changes nothing";

  // A picked picture is stored, sent to the pipeline and named in its row.
  QTemporaryDir folder;
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString file = folder.filePath("my logo.png");
  ASSERT_TRUE(picture.save(file));
  // The pictures are chosen once as a file URL, here, and once as a plain path, for the background
  // below; both forms have to work.
  panel.chooseOverlayImage(QUrl::fromLocalFile(file).toString());
  ASSERT_TRUE(feedwire::testing::waitUntil([&] { return fake.count("setOverlay") == 1; }));
  EXPECT_EQ(panel.row("overlayImage").value("subtitle"), "my logo.png");
  panel.activate("overlayRemove");
  // Taking the overlay away is a setOverlay call too, so the count goes from 1 to 2.
  ASSERT_TRUE(feedwire::testing::waitUntil([&] { return fake.count("setOverlay") == 2; }));
  EXPECT_TRUE(panel.row("overlayRemove").isEmpty());
  EXPECT_EQ(panel.row("overlayImage").value("subtitle"), "");
  panel.activate("bgMode", "replace");
  panel.chooseBackgroundImage(file);
  ASSERT_TRUE(feedwire::testing::waitUntil([&] { return fake.count("setBackgroundImage") == 1; }));
  EXPECT_EQ(panel.row("bgImage").value("subtitle"), "my logo.png");
  // Both kinds of separator are understood on every platform: the Windows path is cut correctly on
  // Linux as well.
  EXPECT_EQ(EffectsPanelModel::fileName("C:\\Users\\me\\bg.png"), "bg.png");
  EXPECT_EQ(EffectsPanelModel::fileName("/home/me/bg.png"), "bg.png");
  // Percent escapes are decoded, and a URL that names no local file gives an empty path.
  EXPECT_EQ(pickedPath("file:///tmp/a%20b.png"), "/tmp/a b.png");
  EXPECT_EQ(pickedPath("https://example.com/a.png"), "");
}

TEST_F(ControllerPanels, AudioAndGeneralPanelsLabelDevicesAndStates) {
  // Up to 34 characters stay as they are. From 35 on, 33 are kept and the ellipsis makes 34 again.
  EXPECT_EQ(AudioPanelModel::shortLabel(QString(34, 'a')), QString(34, 'a'));
  EXPECT_EQ(AudioPanelModel::shortLabel(QString(35, 'a')), QString(33, 'a') + "…");
  struct Vcam {
    bool registered, running, connected;
    const char* key;
  } states[] = {{false, true, true, "vcamNotInstalled"},
                {true, true, true, "vcamInUse"},
                {true, true, false, "vcamIdle"},
                {true, false, false, "virtualCameraOff"}};
  // The states are ranked: without registration the other two flags do not matter, and a
  // connection is only looked at while the camera runs.
  for (const auto& s : states) {
    EXPECT_EQ(GeneralPanelModel::vcamStatusKey(s.registered, s.running, s.connected), s.key);
  }

  // Collects the addresses that the panel wants opened, so that the test starts no browser or file
  // manager.
  std::vector<QUrl> opened;
  GeneralPanelModel general(*controller, *store, keyText, [&](const QUrl& url) { opened.push_back(url); });
  general.activate("language", "de");
  // The language changes after activate() has returned, hence the wait; closeToTray below can be
  // read back at once.
  EXPECT_TRUE(feedwire::testing::waitUntil([&] { return controller->language() == "de"; }));
  general.activate("language", "xx");
  EXPECT_EQ(controller->language(), "de") << "only the menu's languages";
  general.activate("language", "");
  EXPECT_TRUE(feedwire::testing::waitUntil([&] { return !controller->language(); })) << "system default removes the choice";
  general.activate("closeToTray", false);
  EXPECT_FALSE(store->closeToTray());
  general.activate("support");
  general.activate("openRecordings");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], kSupportUrl);
  EXPECT_TRUE(opened[1].isLocalFile());
  EXPECT_TRUE(QDir(opened[1].toLocalFile()).exists()) << "the folder is created before it opens";
}

}  // namespace

namespace {

TEST_F(ControllerPanels, ConnectionPanelOffersTheFirewallFixUntilItWorksAndShowsTheUsbBridge) {
  // The callbacks below read these variables by reference, so the test changes the state of the
  // pretended computer by assigning to them. They are declared before the panel and so outlive it.
  bool blocked = true;
  bool fixWorks = false;
  // No value means that adb is missing, while 0 means that adb is there without a phone; the two
  // give different texts.
  std::optional<int> usbDevices;
  LinkFacilities link;
  link.firewallBlocked = [&] { return blocked; };
  // Updates blocked before it reports the result, so a panel that asks firewallBlocked after the
  // fix sees the new state: still true when the fix fails, false when it works.
  link.fixFirewall = [&]() -> QCoro::Task<bool> {
    blocked = !fixWorks;
    co_return fixWorks;
  };
  link.usbDevices = [&] { return usbDevices; };
  ConnectionPanelModel panel(*controller, *store, link, keyText);
  std::vector<std::pair<bool, QString>> outcomes;
  int dialogs = 0;
  QObject::connect(&panel, &ConnectionPanelModel::firewallFixed,
                   [&](bool ok, const QString& text) { outcomes.emplace_back(ok, text); });
  QObject::connect(&panel, &ConnectionPanelModel::firewallDialogRequested, [&] { ++dialogs; });

  EXPECT_EQ(panel.row("usbStatus").value("title"), "adbMissing");
  // Tapping the row only asks for the dialog and repairs nothing yet; the fix runs when
  // fixFirewall() is called.
  panel.activate("firewall");
  EXPECT_EQ(dialogs, 1);
  panel.fixFirewall();
  // The fix is a coroutine and its outcome comes as a signal, so the test waits for the signal
  // before looking at the row.
  ASSERT_TRUE(feedwire::testing::waitUntil([&] { return outcomes.size() == 1; }));
  EXPECT_EQ(outcomes[0], std::make_pair(false, QString("firewallFailed")));
  EXPECT_FALSE(panel.row("firewall").isEmpty()) << "the row stays after a failed fix";

  // The same panel tries again: a failed fix must not keep a later one from working, and the row
  // goes only now.
  fixWorks = true;
  usbDevices = 0;
  panel.fixFirewall();
  ASSERT_TRUE(feedwire::testing::waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[1], std::make_pair(true, QString("firewallFixed")));
  EXPECT_TRUE(panel.row("firewall").isEmpty());
  EXPECT_EQ(panel.row("usbStatus").value("title"), "usbReady count=0");
}

}  // namespace
