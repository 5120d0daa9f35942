// The side panels in a window, driven with the keyboard, on the receiver's
// real controller, native video plug-in and WebRTC module, with the browser
// phone where a panel talks to a phone. Screenshots of every panel in both
// themes and four languages are kept under the build folder for a person to
// look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <cmath>

#include "panel_window.h"
#include "receiver_peer_phone_sim.h"

using feedwire::Json;
using feedwire::testing::PhoneSim;
using panels_test::PanelWindow;
using panels_test::waitUntil;

namespace {

// Must run before start(), which opens the store. The sync() writes the emptied settings out at
// once instead of at some later turn of the event loop.
void clearPreferences() {
  QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Omvia", "Omvia");
  raw.clear();
  raw.sync();
}

// Takes the port and the PIN from the running controller and store, so the window must have been
// started. The checks are EXPECT and not ASSERT because a fatal check can only return from a
// function without a result. The caller owns the phone and keeps it for as long as the test needs
// the connection.
std::unique_ptr<PhoneSim> pairPhone(PanelWindow& w, const QString& caps, const QString& color = "#20a040",
                                    const QString& lenses = {}) {
  QStringList args{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(w.controller().port()), "--pin",
                   w.store().pin(), "--color", color, "--timeout", "120", "--caps", caps};
  if (!lenses.isEmpty()) args << "--lenses" << lenses;
  auto sim = std::make_unique<PhoneSim>(args);
  EXPECT_TRUE(sim->started()) << sim->failure().toStdString();
  EXPECT_TRUE(sim->next("welcome").has_value());
  // The welcome shows the phone's side of the pairing; the panels need the controller's side too,
  // so this waits until a phone is the active one.
  EXPECT_TRUE(waitUntil([&] { return w.controller().activeSlot() != nullptr; }, 20000));
  return sim;
}

// Each test gets its own window object and empty preferences. The preferences are cleared before
// w.start(), so the controller begins with defaults and not with what an earlier test stored.
class Panels : public ::testing::Test {
 protected:
  void SetUp() override {
    clearPreferences();
    w.start();
  }
  PanelWindow w;
};

// Ranges are written as [lowest, highest]. The tests rely on the values: the zoom's upper end of 8
// is what a larger typed zoom is cut to.
const char* kFullCaps =
    R"({"zoom":[1,8],"focusLock":true,"manualFocus":true,"focusPoint":true,"exposureLock":true,)"
    R"("exposureBias":[-2,2],"iso":[50,3200],"shutter":true,"whiteBalanceLock":true,)"
    R"("whiteBalanceKelvin":[2500,7500],"maxFps":60,"maxResolution":"p1080"})";

}  // namespace

// Each action on the panel is followed by taking the control message it caused. Keep these pairs
// together when adding steps, or a later check would be given the message of an earlier action.
TEST_F(Panels, CameraControlsReachThePhoneAndThePhoneStateShows) {
  auto sim = pairPhone(w, kFullCaps);
  w.show("Camera");
  ASSERT_TRUE(waitUntil([&] { return w.find("zoom/slider") != nullptr; })) << "no zoom for a phone with a zoom range";

  // A switch pressed with Space: the phone gets the patch and its state shows.
  ASSERT_TRUE(w.press("torch"));
  auto control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"torch", true}}));
  EXPECT_TRUE(waitUntil([&] { return w.find("torch/switch")->property("checked").toBool(); }));

  // A typed zoom is sent; one beyond the phone's range is sent as its maximum.
  ASSERT_TRUE(w.typeSliderValue("zoom", "3.5"));
  control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"zoom", 3.5}}));
  ASSERT_TRUE(w.typeSliderValue("zoom", "250"));
  control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  // 250 lies outside the [1,8] of kFullCaps, so 8 is sent.
  EXPECT_EQ((*control)["patch"], (Json{{"zoom", 8.0}}));
  ASSERT_TRUE(w.typeSliderValue("zoom", "not a number"));
  EXPECT_FALSE(sim->next("control", {}, 300).has_value()) << "nothing is sent for text that is no number";

  // A drop-down chosen with the arrow keys.
  ASSERT_TRUE(w.choose("resolution", "p480"));
  control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"resolution", "p480"}}));
  // The phone cannot do it and reports 720p again: the menu shows that.
  Json corrected = sim->next("state", [](const Json& s) { return s["settings"].value("resolution", "") == "p480"; })
                       ->at("settings");
  // Reuses the settings the phone itself reported and alters one field, so the correction differs
  // from the phone's state in nothing but the resolution.
  corrected["resolution"] = "p720";
  sim->command(Json{{"cmd", "send"}, {"message", {{"t", "state"}, {"settings", corrected}}}});
  EXPECT_TRUE(waitUntil([&] { return w.find("resolution/dropdown")->property("displayText") == "720p"; }));

  // Manual exposure reveals the ISO and shutter sliders.
  EXPECT_EQ(w.find("iso/slider"), nullptr);
  ASSERT_TRUE(w.pressChoice("exposureMode", "manual"));
  control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"exposureMode", "manual"}}));
  EXPECT_TRUE(waitUntil([&] { return w.find("iso/slider") && w.find("shutter/slider"); }));

  // The phone changes its zoom by itself: the panel follows its state.
  Json settings = sim->next("state", [](const Json& s) { return s["settings"].contains("exposureMode"); })->at("settings");
  // The same method as for the resolution: the full reported settings with one value changed. No
  // key was pressed here, so the slider can only have moved because of the phone's message.
  settings["zoom"] = 4.0;
  sim->command(Json{{"cmd", "send"}, {"message", {{"t", "state"}, {"settings", settings}}}});
  EXPECT_TRUE(waitUntil([&] { return w.find("zoom/slider")->property("value").toDouble() == 4.0; }));
  EXPECT_TRUE(w.visibleTexts().contains(omvia_ui::ltr("4.0×")));
  w.grab(QStringLiteral(OMVIA_ARTEFACTS "/camera-controls-manual.png"));
}

// The phone reports ranges with the ends swapped, an empty codec list, no lenses and a bias range
// without width. Rows that cannot work must be missing, and the rest must still send values the
// phone can accept.
TEST_F(Panels, APhoneWithNonsenseCapabilitiesLeavesAUsablePanelThatSendsNothingInvalid) {
  auto sim = pairPhone(w, R"({"zoom":[5,2],"codecs":[],"iso":[3200,50],"whiteBalanceKelvin":[9000,1000],)"
                          R"("maxFps":5,"exposureBias":[1,1]})",
                       "#20a040", "[]");
  w.show("Camera");
  ASSERT_TRUE(waitUntil([&] { return w.find("zoom/slider") != nullptr; }));
  for (const char* hidden : {"lens", "codec", "fps", "iso/slider", "kelvin/slider", "whiteBalanceMode"}) {
    EXPECT_EQ(w.find(hidden), nullptr) << hidden << " is offered although the phone cannot do it";
  }
  // For the swapped range [5,2] the lower end stays at 5 and the upper end is put just above it,
  // at 5.1, so the slider still has a width.
  EXPECT_EQ(w.find("zoom/slider")->property("from").toDouble(), 5.0);
  EXPECT_NEAR(w.find("zoom/slider")->property("to").toDouble(), 5.1, 1e-9);
  EXPECT_EQ(w.models().camera()->row("exposureMode").value("options").toList().size(), 1)
      << "an inverted ISO range offers no manual exposure";

  // -7 is below the lower end, so 5 must be sent.
  ASSERT_TRUE(w.typeSliderValue("zoom", "-7"));
  auto control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"zoom", 5.0}}));
  ASSERT_TRUE(w.press("torch"));
  EXPECT_TRUE(sim->next("control").has_value()) << "what the phone can do still works";
  w.grab(QStringLiteral(OMVIA_ARTEFACTS "/camera-nonsense-caps.png"));
}

TEST_F(Panels, EffectsAndImageChangesReachThePipelineAndItsPicture) {
  // The phone shows a green-screen green; keyed out and filled with blue.
  auto sim = pairPhone(w, "{}", "#00b140");
  // #00b140 is red 0, green 177 (0xb1), blue 64. The picture has been through lossy video coding,
  // so the check allows green to be off by up to 23 and blue to be anything under 100.
  ASSERT_TRUE(waitUntil([&] {
    const auto c = w.previewCentre();
    return c && std::abs((*c)[1] - 0xb1) < 24 && (*c)[2] < 100;
  }, 30000)) << "the phone's picture never reached the preview";

  w.show("Effects");
  ASSERT_TRUE(w.press("chroma"));
  ASSERT_TRUE(waitUntil([&] { return w.find("bgColor/swatch2") != nullptr; })) << "chroma key on shows the colours";
  ASSERT_TRUE(w.press("bgColor/swatch2"));
  // The second colour swatch stands for (10, 132, 255), the blue that the picture check below
  // looks for.
  ASSERT_TRUE(waitUntil([&] { return w.controller().userOutput().background.color == omvia::app::Rgb{10, 132, 255}; }));
  const auto configured = w.last("configure");
  ASSERT_TRUE(configured.has_value());
  // Compares the last recorded native call with the controller's output() and not with
  // userOutput(), which holds the user's own settings.
  EXPECT_EQ(*configured, w.controller().output().toMap()) << "the pipeline gets the effective output";
  const engine::Value* chroma = configured->find("chroma");
  ASSERT_TRUE(chroma && chroma->find("enabled"));
  EXPECT_TRUE(chroma->find("enabled")->as<bool>());
  // The settings alone do not prove the effect, so this reads the centre pixel until the green has
  // turned into the chosen blue.
  EXPECT_TRUE(waitUntil([&] {
    const auto c = w.previewCentre();
    return c && std::abs((*c)[0] - 10) < 30 && std::abs((*c)[1] - 132) < 30 && (*c)[2] > 200;
  }, 10000)) << "the keyed-out green is not replaced by blue";
  w.grab(QStringLiteral(OMVIA_ARTEFACTS "/effects-chroma.png"));

  // The invert look of the image panel turns the blue orange.
  w.show("Image");
  ASSERT_TRUE(w.press("filterLook/chip:invert"));
  // Inverting (10, 132, 255) gives (245, 123, 0), hence red above 200, green near 123 and blue
  // under 40.
  EXPECT_TRUE(waitUntil([&] {
    const auto c = w.previewCentre();
    return c && (*c)[0] > 200 && std::abs((*c)[1] - 123) < 30 && (*c)[2] < 40;
  }, 10000));
  ASSERT_TRUE(waitUntil([&] { return w.find("filterStrength/slider") != nullptr; }));
  ASSERT_TRUE(w.typeSliderValue("brightness", "3"));
  // The typed 3 is above the upper limit of 1, which is what gets stored.
  EXPECT_DOUBLE_EQ(w.controller().userOutput().adjust.brightness, 1.0) << "typed values are clamped";
}

TEST_F(Panels, PresetsSurviveARestart) {
  w.show("Image");
  ASSERT_TRUE(w.choose("outputSize", "1080x1920"));
  ASSERT_TRUE(w.press("savePreset"));
  QQuickItem* field = w.find("nameField");
  ASSERT_TRUE(field && waitUntil([&] { return field->hasActiveFocus(); })) << "the name field is focused at once";
  // The spaces around the name must be dropped: the row is looked for as "preset:Vertical".
  w.type("  Vertical  ");
  w.key(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return w.find("preset:Vertical") != nullptr; }));
  w.grab(QStringLiteral(OMVIA_ARTEFACTS "/image-presets.png"));

  // The same window object is stopped and started without clearing the preferences, so what shows
  // up afterwards has been read back from the store.
  w.stop();
  w.start();
  EXPECT_EQ(w.controller().userOutput().width, 1080) << "the output itself is stored too";
  w.show("Image");
  // Moves the output away from the preset's size first. Without this step the width would already
  // be 1080 and pressing the preset would prove nothing.
  ASSERT_TRUE(w.choose("outputSize", "1280x720"));
  ASSERT_TRUE(waitUntil([&] { return w.controller().userOutput().width == 1280; }));
  ASSERT_TRUE(w.find("preset:Vertical")) << "the preset is back after the restart";
  ASSERT_TRUE(w.press("preset:Vertical"));
  EXPECT_TRUE(waitUntil([&] { return w.controller().userOutput().width == 1080; }));
  ASSERT_TRUE(w.press("deletePreset:Vertical"));
  EXPECT_TRUE(waitUntil([&] { return w.find("preset:Vertical") == nullptr; }));
}

TEST_F(Panels, TheComputerNameDialogTakesOnlyAUsableName) {
  w.show("Connection");
  const QString before = w.store().receiverName();
  // An empty `stored` means that the name must not change. The cases cover an empty text, blanks
  // only, a cancelled dialog, a text of 300 characters cut to 63, letters and a symbol beyond
  // ASCII, and a tab between words.
  struct Case {
    QString typed;
    QString stored;  // empty: the name stays
    Qt::Key close;
  } cases[] = {
      {"", "", Qt::Key_Return},
      {"   ", "", Qt::Key_Return},
      {"Studio", "", Qt::Key_Escape},
      {QString(300, 'x'), QString(63, 'x'), Qt::Key_Return},
      {QString::fromUtf8("Caf\xC3\xA9 \xF0\x9F\x93\xB7"), QString::fromUtf8("Caf\xC3\xA9 \xF0\x9F\x93\xB7"), Qt::Key_Return},
      {"  Desk\tPC  ", "Desk PC", Qt::Key_Return},
  };
  for (const auto& c : cases) {
    // Taken before the dialog opens, since for the unchanged cases the expected name is the one
    // that the previous case left behind.
    const QString expected = c.stored.isEmpty() ? w.store().receiverName() : c.stored;
    ASSERT_TRUE(w.press("computerName"));
    QQuickItem* field = w.find("nameField");
    ASSERT_TRUE(field && waitUntil([&] { return field->hasActiveFocus(); }));
    // Empties the field with keys first, so that each case starts from nothing and not from the
    // current name.
    QTest::keyClick(w.window(), Qt::Key_A, Qt::KeyboardModifiers(Qt::ControlModifier));
    QTest::keyClick(w.window(), Qt::Key_Delete);
    field->setProperty("text", c.typed);  // pasted, as a person pastes 300 characters
    w.key(field, c.close);
    EXPECT_TRUE(waitUntil([&] { return w.find("nameField") == nullptr; })) << "the dialog closes";
    EXPECT_TRUE(waitUntil([&] { return w.store().receiverName() == expected; }, 5000)) << c.typed.toStdString();
  }
  EXPECT_NE(w.store().receiverName(), before);
  // Control characters cannot be typed into the name at all.
  ASSERT_TRUE(w.press("computerName"));
  QQuickItem* field = w.find("nameField");
  ASSERT_TRUE(field && waitUntil([&] { return field->hasActiveFocus(); }));
  field->setProperty("text", QString("\x01\x02\n"));
  // Two control characters and a line break leave no usable name, so Save stays disabled.
  EXPECT_FALSE(w.find("saveButton")->isEnabled());
  w.key(field, Qt::Key_Escape);
  // The last row of the table stored this name, and the cancelled dialog has not touched it.
  EXPECT_EQ(w.store().receiverName(), "Desk PC");
}

// The firewall row opens the dialog; Escape dismisses it without a fix,
// Allow runs the fix and its outcome shows as a message bar; the row goes
// once phones are let in.
TEST(PanelsFirewall, TheDialogRunsTheFixOnlyWhenAllowedAndReportsIt) {
  // Uses no fixture, because the link's functions have to be set before start() and the fixture's
  // SetUp() has already called it.
  clearPreferences();
  PanelWindow w;
  bool blocked = true;
  int fixes = 0;
  w.link.firewallBlocked = [&] { return blocked; };
  w.link.fixFirewall = [&]() -> QCoro::Task<bool> {
    ++fixes;
    // At the first call fixes is 1, so blocked stays true and the result is false. At the second
    // it is 2, so blocked becomes false and the result is true.
    blocked = fixes < 2;  // refused at the first prompt, granted at the second
    co_return !blocked;
  };
  w.start();
  w.show("Connection");
  ASSERT_TRUE(w.press("firewall"));
  QQuickItem* later = nullptr;
  // The condition also stores the button it finds; the dialog may need a few turns of the event
  // loop to appear.
  ASSERT_TRUE(waitUntil([&] { return (later = w.find("laterButton")) != nullptr; }));
  QTest::keyClick(w.window(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return w.find("laterButton") == nullptr; }));
  EXPECT_EQ(fixes, 0);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(w.press("firewall"));
    QQuickItem* allow = nullptr;
    // Waits for the focus as well as for the button, because the Space below goes to whichever
    // item has the focus.
    ASSERT_TRUE(waitUntil([&] { return (allow = w.find("allowButton")) && allow->hasActiveFocus(); }));
    QTest::keyClick(w.window(), Qt::Key_Space);
    // One message per attempt is expected, so the count equals the attempt number, and waiting for
    // it also waits for the fix to finish.
    ASSERT_TRUE(waitUntil([&] { return w.notices.size() == size_t(attempt); }));
  }
  EXPECT_EQ(fixes, 2);
  EXPECT_EQ(w.notices[0], std::make_pair(w.strings().text("firewallFailed"), true));
  EXPECT_EQ(w.notices[1], std::make_pair(w.strings().text("firewallFixed"), false));
  EXPECT_TRUE(waitUntil([&] { return w.find("firewall") == nullptr; })) << "the row goes once phones are let in";
}

TEST_F(Panels, ThePinSwitchAndSavedPhones) {
  w.store().trust("a");
  w.store().rememberName("a", "Desk");
  w.store().trust("b");
  w.store().rememberName("b", "Pixel");
  w.show("Connection");
  auto* connection = w.models().connection();
  // The phones were put straight into the store, past the controller, so the model is told to read
  // them again.
  connection->refresh();
  EXPECT_TRUE(waitUntil([&] { return w.find("forget:a") && w.find("forget:b"); }));
  EXPECT_TRUE(w.find("newPin"));
  ASSERT_TRUE(w.press("requirePin"));
  // Switching the PIN off must also remove the button for a new PIN, as there is no PIN left to
  // renew.
  EXPECT_TRUE(waitUntil([&] { return !w.store().requirePin() && !w.find("newPin"); }));
  EXPECT_TRUE(w.visibleTexts().contains(w.strings().text("pinOff")));
  ASSERT_TRUE(w.press("forget:a"));
  EXPECT_TRUE(waitUntil([&] { return !w.find("forget:a") && w.find("forget:b"); }));
  // The row disappearing is not enough: the phone must have lost its trust in the store as well.
  EXPECT_FALSE(w.store().trusted().contains("a"));
}

TEST_F(Panels, TheLanguageMenuChangesEveryTextAtOnce) {
  w.show("General");
  const QStringList english = w.visibleTexts();
  ASSERT_TRUE(english.contains(w.strings().text("closeToTray")));
  // The shown texts whose German differs from the English.
  omvia::ui::OmviaStrings german;
  // A second catalog supplies the expected German texts while the window is still in English.
  german.setLanguage("de");
  // Keeps the English texts from before the switch, as w.strings() turns German along with the
  // window. A word that is the same in both languages is left out, because the check that the
  // English text is gone would fail on it.
  QMap<QString, QString> englishOf;
  for (const QString& key : {"virtualCamera", "vcamAutoStart", "general", "closeToTray", "previewMode", "language",
                             "recordings", "record", "snapshot", "legal", "privacyPolicy", "termsOfUse", "support"}) {
    if (german.text(key) != w.strings().text(key)) englishOf[key] = w.strings().text(key);
  }
  const QStringList keys = englishOf.keys();
  // At least 8 of the 13 keys must differ, otherwise the comparison below would have too little to
  // compare.
  ASSERT_GE(keys.size(), 8) << "the catalog has no German table";

  ASSERT_TRUE(w.choose("language", "de"));
  ASSERT_TRUE(waitUntil([&] { return w.strings().catalogKey() == "de"; }));
  // One turn of the event loop later every one of them is German.
  QCoreApplication::processEvents();
  const QStringList shown = w.visibleTexts();
  for (const QString& key : keys) {
    EXPECT_TRUE(shown.contains(german.text(key))) << key.toStdString();
    EXPECT_FALSE(shown.contains(englishOf[key])) << key.toStdString();
  }
  EXPECT_EQ(w.store().language(), "de");
  // Back to the system's language: the stored choice goes.
  ASSERT_TRUE(w.choose("language", ""));
  // The empty key removes the stored value altogether; it does not store an empty language.
  EXPECT_TRUE(waitUntil([&] { return !w.store().language().has_value(); }));
}

// Every panel in both themes and four languages at the narrowest side panel,
// kept for a person to look at; no text is cut off.
TEST_F(Panels, ScreenshotsOfEveryPanelWithoutClippedText) {
  // A phone with the full capabilities makes the camera panel show its optional rows too, so that
  // their texts are checked as well.
  auto sim = pairPhone(w, kFullCaps);
  for (const QString& language : {"en", "de", "ar", "ja"}) {
    w.setLanguage(language);
    for (const QString& panel : {"Connection", "Camera", "Image", "Effects", "Audio", "General"}) {
      w.show(panel, 380, 1400);
      for (bool dark : {true, false}) {
        w.setDark(dark);
        // Four languages, six panels and two themes make 48 pictures, with names such as
        // camera-ar-dark.png.
        w.grab(QStringLiteral(OMVIA_ARTEFACTS "/%1-%2-%3.png").arg(panel.toLower(), language, dark ? "dark" : "light"));
      }
      // Runs once per panel and language, after the theme loop, so the window is in the light
      // theme here.
      for (QQuickItem* text : w.texts()) {
        // Input fields have no such property; the missing value reads as false and they are passed
        // over.
        if (!text->property("truncated").toBool()) continue;
        // Records the failure and carries on, so one run lists every text found cut off.
        ADD_FAILURE() << panel.toStdString() << " (" << language.toStdString() << "): cut off \""
                      << text->property("text").toString().toStdString() << "\"";
      }
    }
  }
}

// Tab walks every panel's controls top to bottom, and each focus stop tells
// assistive technology its name and role.
TEST_F(Panels, TabReachesEveryControlInReadingOrderAndEachHasAName) {
  auto sim = pairPhone(w, kFullCaps);
  // Switches accessibility on by hand, as no screen reader is running to do so.
  QAccessible::setActive(true);
  for (const QString& panel : {"Connection", "Camera", "Image", "Effects", "Audio", "General"}) {
    // The window is very tall so that the panel need not scroll while Tab moves through it.
    // Scrolling would shift the scene positions that are compared below.
    w.show(panel, 380, 3000);
    QQuickItem* first = nullptr;
    std::vector<QQuickItem*> stops;
    for (int i = 0; i < 200; ++i) {
      QTest::keyClick(w.window(), Qt::Key_Tab);
      QCoreApplication::processEvents();
      QQuickItem* focused = w.window()->activeFocusItem();
      // Ends when the focus is back at the first stop, which means one full round, or when nothing
      // has the focus. The limit of 200 ends a round that never closes.
      if (!focused || focused == first) break;
      if (!first) first = focused;
      stops.push_back(focused);
    }
    EXPECT_GE(stops.size(), 4u) << panel.toStdString();
    double lastY = -1;
    for (QQuickItem* stop : stops) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stop);
      ASSERT_TRUE(accessible) << panel.toStdString();
      const QString name = accessible->text(QAccessible::Name);
      EXPECT_FALSE(name.trimmed().isEmpty())
          << panel.toStdString() << ": a " << stop->metaObject()->className() << " without a name";
      EXPECT_NE(accessible->role(), QAccessible::NoRole) << name.toStdString();
      const double y = stop->mapToScene(QPointF(0, 0)).y();
      // Allows one pixel of difference, so controls side by side in a row pass: after a stop at
      // 100, one at 99.5 is accepted and one at 80 is not.
      EXPECT_GE(y + 1, lastY) << panel.toStdString() << ": " << name.toStdString() << " comes before what is above it";
      lastY = std::max(lastY, y);
    }
  }
}

// Two phones: the second can be the picture-in-picture once it streams, a row
// makes a phone the active one, and the audio panel drives the active phone's
// microphone while "Play phone audio" only mutes it here.
TEST_F(Panels, TwoPhonesPictureInPictureAndTheActivePhonesMicrophone) {
  auto first = pairPhone(w, "{}", "#20a040");
  // Started by hand because pairPhone() cannot set a device id or a name, and this phone needs its
  // own to be told apart from the first.
  QStringList args{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(w.controller().port()), "--pin",
                   w.store().pin(), "--device-id", "second", "--name", "Second", "--caps", R"({"stereoMic":true})",
                   "--timeout", "120"};
  PhoneSim second(args);
  ASSERT_TRUE(second.next("welcome").has_value());
  ASSERT_TRUE(waitUntil([&] {
    // Both phones must have a texture, which exists once pictures arrive: the inset menu uses the
    // texture's number as the key of a phone.
    const auto& phones = w.controller().phoneSlots();
    return phones.size() == 2 && std::all_of(phones.begin(), phones.end(), [](auto* s) { return s->textureId(); });
  }, 30000));
  omvia::app::PhoneSlot* secondSlot = nullptr;
  for (auto* slot : w.controller().phoneSlots()) {
    if (slot->name() == "Second") secondSlot = slot;
  }
  ASSERT_TRUE(secondSlot);
  // Row ids carry the slot number, so the id is built from the slot and not from the order in
  // which the phones connected.
  const QString secondRow = "device:" + QString::number(secondSlot->slot());

  w.show("Camera");
  ASSERT_TRUE(waitUntil([&] { return w.find("pipSource/dropdown") != nullptr; }));
  // The first entry stands for no inset, so the phone is at index 1.
  const QVariantList items = w.find("pipSource/dropdown")->property("model").toList();
  ASSERT_EQ(items.size(), 2) << "none and the phone that is not active";
  EXPECT_EQ(items[1].toMap().value("text"), "Second");
  ASSERT_TRUE(w.choose("pipSource", qint64(*secondSlot->textureId())));
  EXPECT_TRUE(waitUntil([&] { return w.controller().userOutput().pipSource == *secondSlot->textureId(); }));

  // The second phone becomes the active one; it cannot be its own inset.
  ASSERT_TRUE(w.press(secondRow));
  ASSERT_TRUE(waitUntil([&] { return w.controller().activeSlot() == secondSlot; }));
  // The menu's contents change sides: now the first phone, under the simulator's name, is on offer
  // and the active one is not.
  EXPECT_TRUE(waitUntil([&] {
    QQuickItem* box = w.find("pipSource/dropdown");
    return box && box->property("model").toList().size() == 2 &&
           box->property("model").toList()[1].toMap().value("text") == "Phone simulator";
  }));

  w.show("Audio");
  ASSERT_TRUE(waitUntil([&] { return w.find("stereo") != nullptr; })) << "the second phone has a stereo microphone";
  ASSERT_TRUE(w.press("micMuted"));
  // The message is taken from the second phone, which shows that the microphone switch follows the
  // active phone.
  auto control = second.next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"micMuted", true}}));
  ASSERT_TRUE(w.choose("sampleRate", 16000));
  control = second.next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"sampleRate", 16000}}));
  ASSERT_TRUE(w.press("monitorAudio"));
  // This mute belongs to the slot in the receiver, so the phone must not hear of it.
  EXPECT_TRUE(waitUntil([&] { return secondSlot->audioMuted(); }));
  EXPECT_FALSE(second.next("control", {}, 300).has_value()) << "muting here sends nothing to the phone";
  EXPECT_FALSE(first->next("control", {}, 10).has_value()) << "the other phone is left alone";
  w.grab(QStringLiteral(OMVIA_ARTEFACTS "/audio-second-phone.png"));

  // Disconnecting the phone of the inset resets the picture-in-picture.
  w.show("Camera");
  ASSERT_TRUE(waitUntil([&] { return w.find("device:" + QString::number(w.controller().phoneSlots()[0]->slot())); }));
  // The id is worked out while both phones are still in the list, because the disconnection
  // shortens it.
  const QString firstId = "disconnect:" + QString::number(w.controller().phoneSlots()[0]->slot());
  // The lambda is called on the spot: it copies the current output, makes the first phone the
  // inset and hands the copy over. The inset so belongs to the phone that is about to be
  // disconnected.
  w.controller().updateOutput([&] {
    auto o = w.controller().userOutput();
    o.pipSource = int(*w.controller().phoneSlots()[0]->textureId());
    return o;
  }());
  ASSERT_TRUE(w.press(firstId));
  EXPECT_TRUE(waitUntil([&] { return w.controller().phoneSlots().size() == 1; }, 10000));
  // -1 stands for no inset. The old texture number must not stay behind, since its phone is gone.
  EXPECT_TRUE(waitUntil([&] { return w.controller().userOutput().pipSource == -1; }));
  EXPECT_TRUE(waitUntil([&] { return w.find("pipSource/dropdown") == nullptr; })) << "one phone: no inset menu";
}
