// The built receiver with its window on a private X server, driven the way a
// person with a screen reader would: controls are found by their accessible
// names on the accessibility bus and pressed; browser phones stream to it; a
// tray host on the private session bus shows its icon and menu.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "accessibility_client.h"
#include "desktop_session.h"
#include "receiver_peer_phone_sim.h"
#include "receiver_process.h"

namespace {

using feedwire::Json;
using feedwire::testing::PhoneSim;

// Matched as a whole against the X window titles by isShown() and requestClose().
const QString kTitle = QStringLiteral("Omvia");

// The receiver with its window, a screen reader attached to it.
struct WindowedReceiver {
  // The order matters: the preferences are on disk before the process starts, and the reader,
  // already connected by the initializer list, then waits for the program to join the bus.
  // `attached` is false if either the connection or that wait failed, so the tests assert it
  // before doing anything else.
  explicit WindowedReceiver(e2e::DesktopSession& desktop, const QVariantMap& preferences = {},
                            const QString& program = QStringLiteral(OMVIA_DESKTOP_PATH))
      : reader(desktop.bus()) {
    QSettings settings(home.filePath(QStringLiteral(".config/Omvia/Omvia.conf")), QSettings::IniFormat);
    // The receiver refuses web pages unless told otherwise; the simulated phones are one.
    settings.setValue(QStringLiteral("allowedOrigins"), QStringList{PhoneSim::kOrigin});
    // Written after the default above, so a test's preferences can also replace allowedOrigins.
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) settings.setValue(it.key(), it.value());
    // QSettings may put off writing until later; the file has to be complete before the receiver
    // is started.
    settings.sync();
    receiver = std::make_unique<e2e::ReceiverProcess>(program, home.path(), desktop.environment());
    attached = reader.connected() && reader.attach(QStringLiteral("Omvia"));
  }

  // The pairing URI, as the QR code on the waiting card carries it.
  QUrl pairingUri() {
    // find() returns the node and not its text, so the name is read a second time below. If no
    // such name appears in time the URI is empty, and so is any PIN taken from it.
    const auto qr = reader.find([](const QString& name) { return name.startsWith(QLatin1String("omvia://")); });
    return qr ? QUrl(reader.name(*qr)) : QUrl();
  }
  QVariant stored(const QString& key) {
    // A new QSettings object at each call lets a polling caller see what the receiver has written
    // since.
    return QSettings(home.filePath(QStringLiteral(".config/Omvia/Omvia.conf")), QSettings::IniFormat).value(key);
  }
  std::optional<e2e::AccessibleNode> notice(const QString& prefix) {
    // Compares just the beginning, so a test need not know the rest of a notice, such as a file
    // name or a reason.
    return reader.find([&](const QString& name) { return name.startsWith(prefix); });
  }

  // Members are destroyed in reverse order: the receiver goes first, then the reader, and the home
  // directory is removed last, when the process no longer needs it.
  QTemporaryDir home;
  e2e::AccessibilityClient reader;
  std::unique_ptr<e2e::ReceiverProcess> receiver;
  bool attached = false;
};

// Starts a simulated phone against the receiver. Only the port comes from the pairing URI, the
// host is fixed to loopback, and the PIN is a separate argument so that a test can pass a wrong
// one. `more` is appended to the command line as it is.
std::unique_ptr<PhoneSim> phone(const QUrl& uri, const QString& pin, const QString& name, const QString& deviceId,
                                const QStringList& more = {}) {
  return std::make_unique<PhoneSim>(QStringList{"--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(uri.port()), "--pin",
                                                pin, "--name", name, "--device-id", deviceId, "--timeout", "120"} +
                                    more);
}

bool outputHas(WindowedReceiver& window, const char* key, const Json& value) {
  return e2e::waitUntil(
      [&] {
        // The setting holds JSON as text. Parsing without exceptions turns missing or unfinished
        // text into a value that is not an object, so the wait goes on instead of throwing. The
        // key is checked before it is indexed, since a const lookup of a missing key is not
        // allowed.
        const Json output = Json::parse(window.stored(QStringLiteral("output")).toString().toStdString(), nullptr, false);
        return output.is_object() && output.contains(key) && output[key] == value;
      },
      5000);
}

}  // namespace

// Goes through the window in one long session, because the steps build on each other: a button's
// name depends on the press before it, and the switcher needs the first phone still connected.
// Most steps press a control by name and then look for the effect where it belongs, at the phone,
// in the stored settings or in a notice.
TEST(WindowedReceiver, ControlBarNoticesAndPhoneSwitcherReachTheReceiverAndThePhones) {
  e2e::DesktopSession desktop;
  ASSERT_TRUE(desktop.started()) << "Xvfb or dbus-daemon did not start";
  WindowedReceiver window(desktop);
  ASSERT_TRUE(window.attached) << window.receiver->errors().toStdString();
  const QUrl uri = window.pairingUri();
  const QString pin = QUrlQuery(uri).queryItemValue(QStringLiteral("pin"));
  // Also catches a pairing URI that never appeared, since its PIN would be empty.
  ASSERT_EQ(pin.size(), 6) << uri.toString().toStdString();

  // A wrong PIN, then the right one: a notice for each.
  {
    // Picks a PIN sure to be wrong: 000000, or 111111 in case the real one happens to be 000000.
    auto intruder = phone(uri, pin == "000000" ? "111111" : "000000", "Intruder", "intruder");
    ASSERT_TRUE(intruder->next("reject").has_value())
        << intruder->failure().toStdString();
    EXPECT_TRUE(window.notice(QStringLiteral("Wrong PIN")).has_value());
  }
  // This phone declares both point capabilities, matching the focus and exposure points expected
  // from the press on the picture below.
  auto first = phone(uri, pin, "First phone", "phone-1", {"--caps", R"({"focusPoint":true,"exposurePoint":true})"});
  ASSERT_TRUE(first->next("welcome").has_value()) << first->failure().toStdString();
  EXPECT_TRUE(window.notice(QStringLiteral("Connected to First phone")).has_value());

  // Pressing the picture focuses and meters there (its centre for a screen reader).
  ASSERT_TRUE(window.reader.press(QStringLiteral("Click the preview to focus")));
  auto focus = first->next("control");
  ASSERT_TRUE(focus.has_value());
  // The points are fractions of the picture's width and height, so its centre is 0.5, 0.5 at any
  // resolution.
  EXPECT_EQ((*focus)["patch"],
            (Json{{"focusPoint", {0.5, 0.5}}, {"focusMode", "auto"}, {"exposurePoint", {0.5, 0.5}}}));

  // Each button of the control bar, found by its accessible name.
  ASSERT_TRUE(window.reader.press(QStringLiteral("Mute"))) << window.reader.names().join(" | ").toStdString();
  auto control = first->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"micMuted", true}}));
  // The button is named after what it will do next, so "Unmute" is found only once the window
  // shows the microphone as muted. press() waits for that name, which makes a pause between the
  // two presses unnecessary.
  ASSERT_TRUE(window.reader.press(QStringLiteral("Unmute")));
  EXPECT_EQ((*first->next("control"))["patch"], (Json{{"micMuted", false}}));

  ASSERT_TRUE(window.reader.press(QStringLiteral("Pause")));
  EXPECT_EQ((*first->next("control"))["patch"], (Json{{"paused", true}}));
  ASSERT_TRUE(window.reader.press(QStringLiteral("Resume")));
  EXPECT_EQ((*first->next("control"))["patch"], (Json{{"paused", false}}));

  ASSERT_TRUE(window.reader.press(QStringLiteral("Torch")));
  EXPECT_EQ((*first->next("control"))["patch"], (Json{{"torch", true}}));

  // Changing the lens reaches the phone as a named action, not as a patch of its control state.
  ASSERT_TRUE(window.reader.press(QStringLiteral("Switch camera")));
  auto action = first->next("action");
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ((*action)["name"], "nextLens");

  // Mirroring and rotation belong to the receiver's own output, so the stored setting is checked
  // and not a message to the phone. One press of Rotate is expected to store 90.
  ASSERT_TRUE(window.reader.press(QStringLiteral("Mirror")));
  EXPECT_TRUE(outputHas(window, "mirror", true)) << window.stored("output").toString().toStdString();
  ASSERT_TRUE(window.reader.press(QStringLiteral("Rotate")));
  EXPECT_TRUE(outputHas(window, "rotation", 90)) << window.stored("output").toString().toStdString();

  // The media operations answer with their own outcome: a changed button or a notice.
  ASSERT_TRUE(window.reader.press(QStringLiteral("Snapshot")));
  EXPECT_TRUE(window.notice(QStringLiteral("Snapshot")).has_value());
  ASSERT_TRUE(window.reader.press(QStringLiteral("Record")));
  // Whether recording can start depends on the machine, so either outcome passes; what fails is a
  // press without any visible answer.
  EXPECT_TRUE(window.reader
                  .find([](const QString& name) {
                    return name == QLatin1String("Stop recording") || name.startsWith(QLatin1String("Recording could not start"));
                  })
                  .has_value());
  // A timeout of 0 asks what is shown now instead of waiting. This button is named after its
  // present state, unlike Mute, so the press uses the current name and the check expects the
  // opposite one or a failure notice.
  const bool vcamWasOn = window.reader.find(QStringLiteral("Virtual camera on"), 0).has_value();
  ASSERT_TRUE(window.reader.press(vcamWasOn ? QStringLiteral("Virtual camera on") : QStringLiteral("Virtual camera off")));
  EXPECT_TRUE(window.reader
                  .find([&](const QString& name) {
                    return name == (vcamWasOn ? QLatin1String("Virtual camera off") : QLatin1String("Virtual camera on")) ||
                           name.startsWith(QLatin1String("Virtual camera could not start"));
                  })
                  .has_value());

  // A second phone: the switcher appears and chooses which phone the controls drive.
  auto second = phone(uri, pin, "Second phone", "phone-2");
  ASSERT_TRUE(second->next("welcome").has_value());
  ASSERT_TRUE(window.reader.press(QStringLiteral("Second phone")));
  ASSERT_TRUE(window.reader.find(QStringLiteral("Second phone")).has_value());
  // The switch may take a moment to reach the controls, so Torch is pressed again on each try and
  // the second phone gets 500 ms to receive something. How often the torch has been toggled by
  // then is unknown, so just the arrival of a control message counts, not its patch.
  EXPECT_TRUE(e2e::waitUntil([&] {
    window.reader.press(QStringLiteral("Torch"), 0);
    return second->next("control", {}, 500).has_value();
  }, 10000)) << "the torch button does not reach the phone chosen in the switcher";
  // Selects the first phone again before the second one leaves.
  ASSERT_TRUE(window.reader.press(QStringLiteral("First phone")));

  // A phone that leaves: a notice.
  second->command({{"cmd", "bye"}});
  EXPECT_TRUE(window.notice(QStringLiteral("Disconnected")).has_value());
  EXPECT_EQ(window.receiver->terminate(), 0);
}

TEST(WindowedReceiver, CloseHidesToTheTrayWhichShowsItAgainAndQuitsInOrder) {
  e2e::DesktopSession desktop;
  ASSERT_TRUE(desktop.started());
  WindowedReceiver window(desktop);
  ASSERT_TRUE(window.attached) << window.receiver->errors().toStdString();
  // The icon registers over D-Bus some time after the window joins the accessibility bus.
  // menuLabels() returns an empty list until then, so the item is awaited first.
  ASSERT_TRUE(e2e::waitUntil([&] { return !desktop.tray().items().isEmpty(); }))
      << "no tray icon\n" << window.receiver->errors().toStdString();
  // Compared with its order; menuLabels() has already dropped the separators and the access key
  // marks.
  EXPECT_EQ(desktop.tray().menuLabels(),
            (QStringList{"Show Omvia", "Virtual camera", "Record", "Snapshot", "Quit"}));
  const QUrl uri = window.pairingUri();
  auto streaming = phone(uri, QUrlQuery(uri).queryItemValue("pin"), "First phone", "phone-1");
  ASSERT_TRUE(streaming->next("welcome").has_value());

  // requestClose() finds only windows on screen, so it would return false if called before the
  // window is mapped.
  ASSERT_TRUE(e2e::waitUntil([&] { return desktop.isShown(kTitle); }));
  ASSERT_TRUE(desktop.requestClose(kTitle));
  EXPECT_TRUE(e2e::waitUntil([&] { return !desktop.isShown(kTitle); })) << "closing did not hide the window";
  // Tells hiding apart from quitting: a window that is gone looks the same from the X server in
  // both cases.
  EXPECT_EQ(window.receiver->process().state(), QProcess::Running);

  ASSERT_TRUE(desktop.tray().activate());
  EXPECT_TRUE(e2e::waitUntil([&] { return desktop.isShown(kTitle); }))
      << "the tray icon did not bring it back\n" << window.receiver->errors().toStdString();

  ASSERT_TRUE(desktop.tray().choose(QStringLiteral("Quit")));
  // The phone has to hear of the end from the receiver itself; a receiver that simply died would
  // leave this message out.
  EXPECT_TRUE(streaming->next("closed").has_value()) << "the phone was not told the receiver stopped";
  ASSERT_TRUE(window.receiver->process().waitForFinished(15000));
  // Checked along with the exit code, which means nothing after a crash.
  EXPECT_EQ(window.receiver->process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(window.receiver->process().exitCode(), 0);
}

TEST(WindowedReceiver, WithoutCloseToTrayTheCloseButtonQuits) {
  e2e::DesktopSession desktop;
  ASSERT_TRUE(desktop.started());
  // The opposite of the previous test's behaviour comes from this one preference, written to the
  // file before the receiver starts.
  WindowedReceiver window(desktop, {{QStringLiteral("closeToTray"), false}});
  ASSERT_TRUE(window.attached) << window.receiver->errors().toStdString();
  // The request needs a mapped window to go to.
  ASSERT_TRUE(e2e::waitUntil([&] { return desktop.isShown(kTitle); }));
  ASSERT_TRUE(desktop.requestClose(kTitle));
  ASSERT_TRUE(window.receiver->process().waitForFinished(15000)) << "the close button did not quit";
  EXPECT_EQ(window.receiver->process().exitCode(), 0);
}

TEST(WindowedReceiver, WithoutATrayClosingHidesAndStartingAgainBringsTheWindowBack) {
  // The session bus runs as usual but nobody owns the tray watcher's name on it.
  e2e::DesktopSession desktop(/*withTray=*/false);
  ASSERT_TRUE(desktop.started());
  WindowedReceiver window(desktop);
  ASSERT_TRUE(window.attached) << window.receiver->errors().toStdString();
  ASSERT_TRUE(e2e::waitUntil([&] { return desktop.isShown(kTitle); }));
  // Waits until the receiver has reported the missing tray, so the close request below meets a
  // program that already knows it has none.
  EXPECT_TRUE(e2e::waitUntil([&] { return window.receiver->errors().contains("omvia: tray unavailable: "); }));

  ASSERT_TRUE(desktop.requestClose(kTitle));
  EXPECT_TRUE(e2e::waitUntil([&] { return !desktop.isShown(kTitle); }));
  EXPECT_EQ(window.receiver->process().state(), QProcess::Running) << "the receiver keeps running without its window";

  // The second start shares the home directory, display and session bus of the first. It is
  // expected to end by itself with 0 while the first process, still running, shows its window
  // again.
  e2e::ReceiverProcess again(OMVIA_DESKTOP_PATH, window.home.path(), desktop.environment());
  ASSERT_TRUE(again.process().waitForFinished(15000));
  EXPECT_EQ(again.process().exitCode(), 0);
  EXPECT_TRUE(e2e::waitUntil([&] { return desktop.isShown(kTitle); })) << "a second start did not bring the window back";
  EXPECT_EQ(window.receiver->terminate(), 0);
}

TEST(WindowedReceiver, WithoutTheVideoPlugInThePhoneShowsWithTheFrameTapWarning) {
  // The program with the WebRTC module only, as an installation missing the video plug-in.
  QTemporaryDir bin;
  const QString program = bin.filePath(QStringLiteral("omvia_desktop"));
  // A copy and not a link: a link would resolve to the build directory, where the other modules
  // are. The one module wanted can be a link, since it is found by its name beside the program.
  ASSERT_TRUE(QFile::copy(OMVIA_DESKTOP_PATH, program));
  ASSERT_TRUE(QFile::link(QFileInfo(OMVIA_DESKTOP_PATH).dir().filePath(QStringLiteral("libwebrtc_plugin.so")),
                          bin.filePath(QStringLiteral("libwebrtc_plugin.so"))));
  e2e::DesktopSession desktop;
  ASSERT_TRUE(desktop.started());
  WindowedReceiver window(desktop, {}, program);
  ASSERT_TRUE(window.attached) << window.receiver->errors().toStdString();
  const QUrl uri = window.pairingUri();
  auto streaming = phone(uri, QUrlQuery(uri).queryItemValue("pin"), "First phone", "phone-1");
  ASSERT_TRUE(streaming->next("welcome").has_value());
  // The whole name has to match, including the en dash (U+2013). The wait is 30 s here instead of
  // the default 10.
  EXPECT_TRUE(window.reader.find(QStringLiteral("Frame tap unavailable \u2013 virtual camera receives no video."), 30000)
                  .has_value())
      << window.reader.names().join(" | ").toStdString();
  // The phone's own picture is on the stage and its controls still work.
  ASSERT_TRUE(window.reader.press(QStringLiteral("Torch")));
  EXPECT_EQ((*streaming->next("control"))["patch"], (Json{{"torch", true}}));
  EXPECT_EQ(window.receiver->terminate(), 0);
}
