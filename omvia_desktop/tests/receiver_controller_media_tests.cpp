// The controller's output, device and media operations against a native
// channel that records every call (and, where the native side's own work
// matters, against the real plug-in).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "../../omvia_native/tests/run_task.h"
#include "engine/plugin_registrar.h"
#include "fresh_store.h"
#include "omvia_texts.h"
#include "peer_test_media.h"
#include "placeholder.h"
#include "qt_printers.h"
#include "receiver_controller.h"
#include "recording_native.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/peer_connection_factory.h"

using namespace omvia::app;
using engine::MethodReply;
using feedwire::testing::waitUntil;
using test_support::runTask;

namespace {

// Accepts 32-bit and 64-bit integers alike. A missing key reads as -999 and a value of another
// type as -998, so a failed expectation shows which of the two happened.
int64_t integerArg(const engine::Value& args, const char* key) {
  const engine::Value* v = args.find(key);
  if (!v) return -999;
  if (v->is<int32_t>()) return v->as<int32_t>();
  if (v->is<int64_t>()) return v->as<int64_t>();
  return -998;
}

// Asks for the exact type and converts nothing: a missing key or a value of another type reads as
// T{}, which is false, 0.0 or an empty string.
template <typename T>
T arg(const engine::Value& args, const char* key) {
  const engine::Value* v = args.find(key);
  return v && v->is<T>() ? v->as<T>() : T{};
}

// QImage::save picks the file format from the path's suffix. The path is returned so that a call
// can stand inside the setter that stores it.
QString writeImage(const QString& path, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  EXPECT_TRUE(image.save(path));
  return path;
}

// Runs a controller on fresh preferences, with its output folders under a temporary directory. The
// options are a member that start() passes on, so a test changes them, and whatever start-up is to
// find in the store, before calling start(). Members are destroyed in reverse order, so the
// controller goes before the store, the native channel and the factory it was given.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = omvia::app::testing::freshStore();
    options.server.firstPort = 47800;
    options.videosFolder = dir.filePath("Videos");
    options.picturesFolder = dir.filePath("Pictures");
  }
  void TearDown() override {
    // Stops the controller while the members it was given are still alive; without a start() there
    // is nothing to stop.
    if (controller) runTask(controller->shutdown());
  }

  void start(OmviaNative& client) {
    controller = std::make_unique<ReceiverController>(*store, client, webrtc, nullptr, options);
    // Connected before the controller starts, so that notices sent during start-up are recorded
    // too. The checks for a quiet start rest on this.
    QObject::connect(controller.get(), &ReceiverController::notice, [this](const Notice& n) { notices.push_back(n); });
    runTask(controller->start());
  }
  void start() { start(native.native); }

  std::vector<Notice> noticesOf(const QString& key) const {
    std::vector<Notice> found;
    std::copy_if(notices.begin(), notices.end(), std::back_inserter(found), [&](const Notice& n) { return n.key == key; });
    return found;
  }

  QTemporaryDir dir;
  test_support::RecordingNative native;
  PeerTestMedia media;
  // Refers into media, so media has to be declared above it.
  omvia_webrtc::PeerConnectionFactory& webrtc = media.factory;
  ReceiverController::Options options;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
  std::vector<Notice> notices;
};

}  // namespace

TEST_F(MediaTest, StartUpSendsPlaceholderStoredImagesAndStartsTheCameraQuietly) {
  store->setBackgroundImagePath(writeImage(dir.filePath("back.png"), 4000, 3000));
  store->setOverlayImagePath(writeImage(dir.filePath("logo.png"), 3000, 4000));
  // The camera start is made to fail on purpose: a start that succeeds would send no failure
  // notice anyway and so prove nothing about quietness.
  native.answers["startVirtualCamera"] = MethodReply::error("vcam", "Omvia Camera library not found");
  start();

  std::vector<std::string> order;
  for (const auto& call : native.calls) order.push_back(call.method);
  // Position of a method's first call. virtualCameraStatus is called twice, and the comparisons
  // below use the call made before the camera start.
  auto at = [&](const char* method) { return std::find(order.begin(), order.end(), method) - order.begin(); };
  EXPECT_LT(at("configure"), at("setPlaceholder"));
  EXPECT_LT(at("setPlaceholder"), at("setBackgroundImage"));
  EXPECT_LT(at("setBackgroundImage"), at("setOverlay"));
  EXPECT_LT(at("setOverlay"), at("virtualCameraStatus"));
  EXPECT_LT(at("virtualCameraStatus"), at("startVirtualCamera"));

  const engine::Value placeholder = *native.last("setPlaceholder");
  EXPECT_EQ(integerArg(placeholder, "width"), 1280);
  EXPECT_EQ(integerArg(placeholder, "height"), 720);
  EXPECT_EQ(arg<engine::Bytes>(placeholder, "rgba").size(), size_t(1280) * 720 * 4);
  // The waiting text of the system's language (English here).
  EXPECT_EQ(arg<engine::Bytes>(placeholder, "rgba"), renderPlaceholder("Waiting for connection\u2026").rgba);

  const engine::Value background = *native.last("setBackgroundImage");
  // The 4000 × 3000 picture shrinks by 1920 / 4000 = 0.48, which makes its height 3000 × 0.48 =
  // 1440.
  EXPECT_EQ(integerArg(background, "width"), 1920);
  EXPECT_EQ(integerArg(background, "height"), 1440);
  // Overlay on a 1280 × 720 output: longest side 288, 22 pixels from the corner.
  const engine::Value overlay = *native.last("setOverlay");
  // The logo is taller than wide, so its height becomes the longest side: 288 / 4000 = 0.072, and
  // 3000 × 0.072 = 216.
  EXPECT_EQ(integerArg(overlay, "width"), 216);
  EXPECT_EQ(integerArg(overlay, "height"), 288);
  EXPECT_EQ(integerArg(overlay, "x"), 22);
  EXPECT_EQ(integerArg(overlay, "y"), 22);
  EXPECT_EQ(arg<double>(overlay, "opacity"), 1.0);

  EXPECT_TRUE(notices.empty()) << "the automatic start is quiet";
  // One read at start-up and one after the attempt to start the camera, even though that attempt
  // failed.
  EXPECT_EQ(native.count("virtualCameraStatus"), 2);
}

TEST_F(MediaTest, NoAutomaticStartWhenTurnedOff) {
  store->setVcamAutoStart(false);
  start();
  EXPECT_EQ(native.count("startVirtualCamera"), 0);
  // With no camera start attempted, the second status read falls away.
  EXPECT_EQ(native.count("virtualCameraStatus"), 1);
}

TEST_F(MediaTest, VirtualCameraSwitchReportsFailuresUnlessQuiet) {
  store->setVcamAutoStart(false);
  start();
  struct Case {
    bool on, quiet, fails;
    int notices;
  };
  // A notice is due when the native call fails and the switch was not quiet. Success is silent for
  // both on and off, and the last case shows that quiet suppresses the notice of a real failure.
  for (const Case& c : std::vector<Case>{
           {true, false, false, 0}, {false, false, false, 0}, {true, false, true, 1}, {false, false, true, 1},
           {true, true, true, 0}}) {
    notices.clear();
    const char* method = c.on ? "startVirtualCamera" : "stopVirtualCamera";
    native.answers[method] = c.fails ? MethodReply::error("vcam", "no PipeWire") : MethodReply::success();
    // The status answer agrees with the outcome of the case: running is true just for a start that
    // succeeded.
    native.answers["virtualCameraStatus"] =
        MethodReply::success(engine::ValueMap{{"loaded", true}, {"running", c.on && !c.fails}});
    const int before = native.count(method);
    runTask(controller->setVirtualCamera(c.on, c.quiet));
    EXPECT_EQ(native.count(method), before + 1);
    // Ends the test on a wrong count, because the next line reads notices[0].
    ASSERT_EQ(int(noticesOf("vcamFailed").size()), c.notices) << c.on << c.quiet << c.fails;
    if (c.notices) EXPECT_EQ(notices[0], (Notice{"vcamFailed", {}, true, QString("no PipeWire")}));
    EXPECT_EQ(controller->vcamStatus().running, c.on && !c.fails);
  }

  // Unregistering goes through registerVirtualCamera as well, with install set to false.
  native.answers["registerVirtualCamera"] = MethodReply::success(engine::Value(int32_t(0)));
  runTask(controller->unregisterVirtualCamera());
  EXPECT_FALSE(arg<bool>(*native.last("registerVirtualCamera"), "install"));
}

TEST_F(MediaTest, RecordingRequestFollowsTheEffectiveOutput) {
  start();
  native.answers["startRecording"] = MethodReply::success();
  native.answers["stopRecording"] = MethodReply::success();
  struct Case {
    int width, height, fps, timelapse, bitrate;
  };
  // The rates of 1280 × 720 and 1920 × 1080 fit 0.16 bits per pixel: 1280 × 720 × 30 × 0.16 =
  // 4,423,680 bits a second, or 4424 kbps. The 7680 × 4320 case fits the same factor on the capped
  // output, 3840 × 2160 × 30 × 0.16 = 39,813 kbps, and not on the size the user asked for. For 640
  // × 360 at 5 fps the factor would give 184, but 400 is requested.
  for (const Case& c : std::vector<Case>{{1280, 720, 30, 1, 4424},
                                         {1920, 1080, 30, 1, 9953},
                                         {640, 360, 5, 1, 400},
                                         {7680, 4320, 30, 4, 39813},
                                         {1080, 1920, 60, 16, 40000}}) {
    OutputSettings settings = controller->userOutput();
    settings.width = c.width, settings.height = c.height, settings.fps = c.fps;
    runTask(controller->updateOutput(settings));
    controller->setTimelapse(c.timelapse);
    runTask(controller->toggleRecording());
    ASSERT_TRUE(controller->recording());
    const engine::Value request = *native.last("startRecording");
    EXPECT_EQ(integerArg(request, "bitrateKbps"), c.bitrate) << c.width << "x" << c.height << "@" << c.fps;
    EXPECT_EQ(integerArg(request, "fps"), c.fps);
    EXPECT_EQ(integerArg(request, "timelapse"), c.timelapse);
    // Sound is recorded at normal speed alone; a time lapse of 4 or 16 asks for a silent file.
    EXPECT_EQ(arg<bool>(request, "audio"), c.timelapse == 1);
    EXPECT_EQ(arg<std::string>(request, "audioDevice"), "");
    const QString path = QString::fromStdString(arg<std::string>(request, "path"));
    EXPECT_EQ(path, *controller->recordingPath());
    EXPECT_TRUE(path.startsWith(dir.filePath("Videos/Omvia/Omvia_"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".mp4"));
    // The recording channel writes no file itself, so the test puts one at the requested path.
    // With no file there, stopping would be reported as "nothing was written" instead of saved.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("recorded");
    written.close();
    runTask(controller->toggleRecording());
    EXPECT_FALSE(controller->recording());
  }
  // Every recording got its own file and was reported saved.
  const auto saved = noticesOf("recordingSaved");
  // Checked with ASSERT because the loop below dereferences the detail of these notices.
  ASSERT_EQ(saved.size(), 5u);
  QStringList paths;
  for (const Notice& n : saved) paths << *n.detail;
  // Five paths must remain after duplicates are dropped, although the recordings follow one
  // another without a pause.
  paths.removeDuplicates();
  EXPECT_EQ(paths.size(), 5);
}

TEST_F(MediaTest, ARecordingThatFailsIsNeverReportedSaved) {
  options.pollInterval = std::chrono::milliseconds(10);
  start();
  struct Case {
    const char* name;
    MethodReply start, stop;
    bool writes;
    const char* detail;  // of "recordFailed"; empty: "recordingSaved"
  };
  // The cases fail at different points: the start is refused, the stop succeeds but no file
  // exists, or the stop itself fails with a file present. The last case is the counterpart in
  // which nothing goes wrong.
  const std::vector<Case> cases{
      {"refused", MethodReply::error("record", "encoder missing"), MethodReply::success(), false, "encoder missing"},
      {"nothing written", MethodReply::success(), MethodReply::success(), false, "nothing was written"},
      {"stop fails", MethodReply::success(), MethodReply::error("record", "disk full"), true, "disk full"},
      {"written", MethodReply::success(), MethodReply::success(), true, ""},
  };
  for (const Case& c : cases) {
    notices.clear();
    native.answers["startRecording"] = c.start;
    native.answers["stopRecording"] = c.stop;
    // The native side's own flag, as the poll reads it.
    native.answers["stats"] = MethodReply::success(engine::ValueMap{{"recording", false}});
    // Flips the recording flag while the start call is being handled. The poll runs every 10 ms
    // and takes a false flag as the end of a recording, so a late change could end this one early.
    native.during["startRecording"] = [&](const engine::MethodCall&) {
      if (c.start.kind == MethodReply::Kind::Success)
        native.answers["stats"] = MethodReply::success(engine::ValueMap{{"recording", true}});
    };
    native.during["stopRecording"] = [&](const engine::MethodCall&) {
      native.answers["stats"] = MethodReply::success(engine::ValueMap{{"recording", false}});
    };
    runTask(controller->toggleRecording());
    // The path is taken from the request, since a refused start leaves no current recording to
    // ask.
    const QString path = QString::fromStdString(arg<std::string>(*native.last("startRecording"), "path"));
    if (c.writes) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("moov");
    }
    // After a refused start the controller is already idle, and a second toggle would begin
    // another recording instead of ending this one.
    if (controller->recording()) runTask(controller->toggleRecording());
    ASSERT_EQ(notices.size(), 1u) << c.name;
    // Tests the first character: an empty detail marks the case that must be reported as saved.
    if (*c.detail) {
      EXPECT_EQ(notices[0].key, "recordFailed") << c.name;
      EXPECT_TRUE(notices[0].error);
      EXPECT_TRUE(notices[0].detail->contains(c.detail)) << c.name << ": " << notices[0].detail->toStdString();
    } else {
      EXPECT_EQ(notices[0], (Notice{"recordingSaved", {}, false, path})) << c.name;
    }
    // No empty file is left behind.
    EXPECT_EQ(QFile::exists(path), c.writes) << c.name;
    EXPECT_FALSE(controller->recording());
  }
}

// The test toggles once, to start. The end comes from the poll alone, when the statistics turn to
// recording = false, and their recordError becomes the detail of the notice.
TEST_F(MediaTest, ARecordingTheNativeSideEndsByItselfIsReported) {
  options.pollInterval = std::chrono::milliseconds(10);
  start();
  native.answers["startRecording"] = MethodReply::success();
  native.answers["stats"] = MethodReply::success(engine::ValueMap{{"recording", true}, {"recordSeconds", 2.5}});
  runTask(controller->toggleRecording());
  // Waits until the poll has delivered 2.5 seconds, which proves that the running state was read
  // before the statistics change to stopped.
  ASSERT_TRUE(waitUntil([&] { return controller->recordSeconds() == 2.5; }));
  native.answers["stats"] =
      MethodReply::success(engine::ValueMap{{"recording", false}, {"recordError", std::string("No space left on device")}});
  ASSERT_TRUE(waitUntil([&] { return !controller->recording(); }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (Notice{"recordFailed", {}, true, QString("No space left on device")}));
}

TEST_F(MediaTest, RecordingAndSnapshotFoldersThatCannotBeMadeFailWithoutCallingTheNativeSide) {
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Both folders point at an ordinary file, so no directory can be created below it. Unlike
  // missing write permission, this also fails for a privileged user.
  options.videosFolder = options.picturesFolder = blocker.fileName();
  start();
  runTask(controller->toggleRecording());
  runTask(controller->snapshot());
  // The folder is prepared before the native call, so a failure there must leave both native
  // methods uncalled.
  EXPECT_EQ(native.count("startRecording"), 0);
  EXPECT_EQ(native.count("snapshot"), 0);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].key, "recordFailed");
  EXPECT_EQ(notices[1].key, "snapshotFailed");
  EXPECT_TRUE(notices[1].detail->contains("cannot create the folder"));
  EXPECT_FALSE(controller->recording());
}

TEST_F(MediaTest, ImagesThatCannotBeUsedKeepThePreviousOne) {
  start();
  const QString good = writeImage(dir.filePath("good.png"), 400, 100);
  runTask(controller->setOverlayImage(good));
  runTask(controller->setBackgroundImage(good));
  EXPECT_EQ(controller->overlayImagePath(), good);
  EXPECT_EQ(controller->backgroundImagePath(), good);
  // The counts are taken after the good images were sent; unchanged counts at the end show that a
  // bad image sent nothing to the native side.
  const int overlays = native.count("setOverlay"), backgrounds = native.count("setBackgroundImage");

  QFile text(dir.filePath("notes.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  text.close();
  // One file exists but holds no picture, the other does not exist. Both must fail in the same way
  // for overlay and background.
  for (const QString& bad : {text.fileName(), dir.filePath("missing.jpg")}) {
    notices.clear();
    runTask(controller->setOverlayImage(bad));
    runTask(controller->setBackgroundImage(bad));
    ASSERT_EQ(notices.size(), 2u) << bad.toStdString();
    for (const Notice& n : notices) {
      EXPECT_EQ(n.key, "imageFailed");
      EXPECT_TRUE(n.error);
      // The detail begins with the bare file name, not with the whole path.
      EXPECT_TRUE(n.detail->startsWith(QFileInfo(bad).fileName() + ": ")) << n.detail->toStdString();
    }
  }
  EXPECT_EQ(native.count("setOverlay"), overlays);
  EXPECT_EQ(native.count("setBackgroundImage"), backgrounds);
  EXPECT_EQ(controller->overlayImagePath(), good);
  EXPECT_EQ(controller->backgroundImagePath(), good);

  runTask(controller->setOverlayImage(std::nullopt));
  // Removing the overlay is sent as a setOverlay call with an empty map, not by leaving the call
  // out.
  EXPECT_EQ(*native.last("setOverlay"), engine::Value(engine::ValueMap{}));
  EXPECT_FALSE(controller->overlayImagePath());
}

TEST_F(MediaTest, LanguageAndPreviewModeReachTheNativeSide) {
  start();
  // The waiting picture is drawn again in the chosen language.
  for (const char* code : {"de", "ja", "ar"}) {
    runTask(controller->setLanguage(QString(code)));
    EXPECT_EQ(controller->language(), QString(code));
    const QString text = omvia::ui::OmviaTexts::fromCode(code).t("vcamWaiting");
    // Guards the comparison below: if the translation were missing and English came back, equal
    // pictures would not show that the language had changed.
    EXPECT_NE(text, "Waiting for connection\u2026") << code;
    EXPECT_EQ(arg<engine::Bytes>(*native.last("setPlaceholder"), "rgba"), renderPlaceholder(text).rgba) << code;
  }
  // One placeholder from start-up and one for each of the three languages.
  EXPECT_EQ(native.count("setPlaceholder"), 4);
  // Clearing the choice returns to the system's language, so the English picture is drawn again.
  runTask(controller->setLanguage(std::nullopt));
  EXPECT_FALSE(controller->language());
  EXPECT_EQ(arg<engine::Bytes>(*native.last("setPlaceholder"), "rgba"),
            renderPlaceholder("Waiting for connection\u2026").rgba);

  struct Case {
    const char* mode;
    const char* stored;
    int maxSide;
  };
  // A maxSide of 0 goes with the lossless preview, while "performance" limits the side to 960. An
  // unknown mode is stored and applied as "quality".
  for (const Case& c : std::vector<Case>{{"performance", "performance", 960}, {"quality", "quality", 0},
                                         {"bogus", "quality", 0}}) {
    runTask(controller->setPreviewMode(c.mode));
    EXPECT_EQ(store->previewMode(), c.stored);
    EXPECT_EQ(controller->previewLossless(), c.maxSide == 0);
    EXPECT_EQ(integerArg(*native.last("setPreviewMaxSide"), "maxSide"), c.maxSide) << c.mode;
  }
}

TEST_F(MediaTest, PresetsWithAnyNameAreStoredListedAppliedRenamedAndDeleted) {
  start();
  // Names that could upset a settings file or a path: very long, outside ASCII, with slashes,
  // brackets, equals signs and quotes, or padded with spaces.
  const QStringList names{QString(500, QChar(u'x')),
                          QStringLiteral("Studio \U0001F3A5 \u00DCn\u00EFc\u00F8d\u00E9 \u05E2\u05D1"),
                          QStringLiteral("../../etc/passwd"),
                          QStringLiteral("a/b\\c:d"),
                          QStringLiteral("[General] key=value; \"quoted\""),
                          QStringLiteral("  padded  ")};
  OutputSettings settings = controller->userOutput();
  for (int i = 0; i < names.size(); ++i) {
    // The frame rate marks each preset: names[0] is saved with 10 and names[5] with 15, so a
    // mix-up of names and settings shows later.
    settings.fps = 10 + i;
    runTask(controller->updateOutput(settings));
    EXPECT_TRUE(controller->savePreset(names[i]));
  }
  // A name that is empty or blank after trimming is refused.
  EXPECT_FALSE(controller->savePreset(""));
  EXPECT_FALSE(controller->savePreset(" \t "));

  // Read back from a freshly opened store: names and order survive.
  const Presets stored = Store::open()->presets();
  ASSERT_EQ(stored.size(), size_t(names.size()));
  for (int i = 0; i < names.size(); ++i) {
    // Names are stored trimmed, so "  padded  " comes back as "padded".
    EXPECT_EQ(stored[i].first, names[i].trimmed());
    EXPECT_EQ(stored[i].second.fps, 10 + i);
  }

  // Set after the presets were saved. Applying names[2] brings back its 12 fps but must leave the
  // current pipSource at 7.
  settings.pipSource = 7;
  runTask(controller->updateOutput(settings));
  runTask(controller->applyPreset(names[2]));
  EXPECT_EQ(controller->userOutput().fps, 12);
  EXPECT_EQ(controller->userOutput().pipSource, 7);
  const int configures = native.count("configure");
  runTask(controller->applyPreset("no such preset"));
  // An unknown name changes nothing, so no further configure call goes out.
  EXPECT_EQ(native.count("configure"), configures);

  EXPECT_TRUE(controller->renamePreset(names[1], QStringLiteral(" Renamed ")));
  EXPECT_FALSE(controller->renamePreset("no such preset", "x"));
  EXPECT_FALSE(controller->renamePreset(names[0], "  "));
  controller->deletePreset(names[0]);
  const Presets after = controller->presets();
  ASSERT_EQ(after.size(), size_t(names.size() - 1));
  // Renaming keeps the position and the settings: once names[0] is deleted, the former names[1]
  // stands first with its 11 fps.
  EXPECT_EQ(after[0].first, "Renamed");
  EXPECT_EQ(after[0].second.fps, 11);
  EXPECT_EQ(after[1].first, names[2]);

  // The function receives the current adjustments and returns the changed ones; the frame rate
  // from the applied preset stays at 12.
  runTask(controller->updateAdjust([](ImageAdjust a) {
    a.hue = 90;
    return a;
  }));
  EXPECT_EQ(controller->userOutput().adjust.hue, 90);
  EXPECT_EQ(controller->userOutput().fps, 12);
}

namespace {

using RegisterPlugin = void (*)(OmviaPluginRegistrarRef);

// The controller over the real native plug-in, without a camera daemon.
class RealPluginMediaTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // PipeWire looks for its socket in this directory, and this one does not exist, so a
    // connection fails even on a machine with a running daemon. It is set before the plug-in is
    // loaded.
    qputenv("PIPEWIRE_RUNTIME_DIR", dir.filePath("no-daemon").toUtf8());
    // A static handle loads the library once per process, and it is not closed between tests.
    static void* library = dlopen(OMVIA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerPlugin = reinterpret_cast<RegisterPlugin>(dlsym(library, "OmviaNativePluginCApiRegisterWithRegistrar"));
    ASSERT_NE(registerPlugin, nullptr);
    registerPlugin(media.engine.registrarFor("OmviaNativePluginCApi").ref());
  }
  void TearDown() override {
    MediaTest::TearDown();
    // realNative belongs to this derived class and is destroyed before the base's members. The
    // controller refers to it, so it must go here and not wait for the base.
    controller.reset();
    // The environment belongs to the whole process; removing the variable keeps it from reaching
    // tests that run later.
    qunsetenv("PIPEWIRE_RUNTIME_DIR");
  }
  OmviaNative realNative{media.engine.messenger()};
};

}  // namespace

TEST_F(RealPluginMediaTest, FailuresOfTheRealPluginAreReportedAndLeaveNoFiles) {
  start(realNative);
  EXPECT_TRUE(notices.empty()) << "the automatic start of the camera is quiet";
  EXPECT_FALSE(controller->vcamStatus().running);

  // Unlike the automatic start, this call does not ask for quiet, so the same failure must now be
  // reported.
  runTask(controller->setVirtualCamera(true));
  ASSERT_EQ(noticesOf("vcamFailed").size(), 1u);
  EXPECT_FALSE(noticesOf("vcamFailed")[0].detail->isEmpty());
  EXPECT_FALSE(controller->vcamStatus().running);

  // No phone and no camera: no picture has been made yet.
  runTask(controller->snapshot());
  ASSERT_EQ(noticesOf("snapshotFailed").size(), 1u);
  EXPECT_EQ(noticesOf("snapshotFailed")[0].detail, QString("No frame yet"));

  runTask(controller->toggleRecording());
  // The recording can start without a picture. That no frame arrived shows when it is stopped, and
  // the notice then reports a failure instead of a saved file.
  ASSERT_TRUE(controller->recording()) << (notices.empty() ? "" : notices.back().detail->toStdString());
  runTask(controller->toggleRecording());
  EXPECT_FALSE(controller->recording());
  ASSERT_EQ(noticesOf("recordFailed").size(), 1u);
  EXPECT_TRUE(noticesOf("recordFailed")[0].detail->contains("no video frame")) << noticesOf("recordFailed")[0].detail->toStdString();
  EXPECT_TRUE(noticesOf("recordingSaved").empty());
  EXPECT_TRUE(noticesOf("snapshotSaved").empty());
  // Neither the snapshot's nor the recording's file is left behind.
  EXPECT_TRUE(QDir(controller->snapshotFolder()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(controller->recordingFolder()).entryList(QDir::Files).isEmpty());
}
