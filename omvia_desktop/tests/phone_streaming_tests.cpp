// The controller and its phone slots with the real signaling server, the
// WebRTC module and the browser phone simulator in headless Chromium, over
// 127.0.0.1; the native video plug-in is a recording channel.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "../../omvia_native/tests/run_task.h"
#include "fresh_store.h"
#include "peer_test_media.h"
#include "receiver_controller.h"
#include "private_pulse_server.h"
#include "receiver_peer_phone_sim.h"
#include "recording_native.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/peer_connection_factory.h"

using namespace omvia::app;
using feedwire::Json;
using feedwire::testing::PhoneSim;
using feedwire::testing::waitUntil;
using test_support::runTask;

namespace {

// Compares one colour channel with a tolerance of 20, because video coding and colour conversion
// shift values slightly: for 0x20 (32), anything from 12 to 52 passes.
bool near(int a, int b) { return std::abs(a - b) <= 20; }

// Wires a controller to a recording native channel and a real WebRTC factory. SetUp does not start
// the controller: each test calls start() itself, so it can first change the native answers that
// the controller will meet. After that, phone() connects a simulator and streaming() waits for its
// slot.
class PhoneStreaming : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator's page origin has to be on the store's allowed list before the controller
    // starts with that store.
    store = omvia::app::testing::freshStore({{"allowedOrigins", QStringList{PhoneSim::kOrigin}}});
    fake.answers["attachSource"] = engine::MethodReply::success(true);
    for (const char* method : {"setActiveSource", "setPreviewEnabled", "detachSource", "configure"}) {
      fake.answers[method] = engine::MethodReply::success();
    }
    fake.answers["stats"] = engine::MethodReply::success(engine::ValueMap{{"inFps", 0.0}});
  }

  void TearDown() override {
    // The controller is null when a test never started it or has already shut it down and reset
    // it.
    if (controller) runTask(controller->shutdown());
  }

  // Shortens the controller's intervals so that polls and saves happen within a test's waits. With
  // a poll every 50 ms, a wait of 300 ms spans about six polls.
  void start() {
    ReceiverController::Options options;
    options.peer.statsInterval = std::chrono::milliseconds(250);
    options.pollInterval = std::chrono::milliseconds(50);
    options.saveDelay = std::chrono::milliseconds(10);
    controller = std::make_unique<ReceiverController>(*store, fake.native, webrtc, nullptr, options);
    // Connected before start() runs, so notices raised during the start are recorded too.
    QObject::connect(controller.get(), &ReceiverController::notice, [this](const Notice& n) { notices.push_back(n); });
    runTask(controller->start());
  }

  // Needs start() to have run, since the address uses the controller's port. The checks are
  // non-fatal, so a simulator that was not admitted is still returned and the test fails again at
  // its next step.
  std::unique_ptr<PhoneSim> phone(const QString& deviceId, const QString& color) {
    auto sim = std::make_unique<PhoneSim>(QStringList{
        "--url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(controller->port()), "--pin", store->pin(), "--device-id",
        deviceId, "--name", "Phone " + deviceId, "--color", color, "--timeout", "90"});
    EXPECT_TRUE(sim->started()) << sim->failure().toStdString();
    EXPECT_TRUE(sim->next("welcome").has_value()) << deviceId.toStdString() << " was not admitted";
    return sim;
  }

  // The pointer is the controller's, not the caller's, and is not to be used once that phone has
  // left.
  PhoneSlot* slotNamed(const QString& name) const {
    for (PhoneSlot* slot : controller->phoneSlots()) {
      if (slot->name() == name) return slot;
    }
    return nullptr;
  }
  // Waits until that phone streams into its renderer with its tap attached.
  PhoneSlot* streaming(const QString& name) {
    PhoneSlot* found = nullptr;
    waitUntil(
        [&] {
          // Looked up afresh on each turn, as the slot appears only after the phone has connected.
          // The order of the conditions matters: stream() is dereferenced only after the tap is
          // known to be attached. Two tracks means that sound has arrived as well as the picture.
          found = slotNamed(name);
          return found && found->tapAttached() && found->videoWidth() > 0 &&
                 found->peer().stream()->getTracks().size() == 2;
        },
        30000);
    // After a timeout, found may point to a slot that never got its tap. Returning null then lets
    // the caller's ASSERT_TRUE stop the test.
    return found && found->tapAttached() ? found : nullptr;
  }

  // Counts over all notices since start(), so an expected 1 also rules out a repeated notice.
  int count(const char* key) const {
    return int(std::count_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.key == key; }));
  }

  test_support::RecordingNative fake;
  PeerTestMedia media;
  omvia_webrtc::PeerConnectionFactory& webrtc = media.factory;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
  std::vector<Notice> notices;
};

}  // namespace

TEST_F(PhoneStreaming, ThePhoneShowsFeedsThePipelineAndTakesControls) {
  start();
  auto sim = phone("A", "#20a040");
  PhoneSlot* slot = streaming("Phone A");
  ASSERT_TRUE(slot) << "no tapped stream";
  ASSERT_TRUE(slot->textureId().has_value());
  const int64_t id = *slot->textureId();
  EXPECT_EQ(slot->tapTextureId(), id);
  EXPECT_EQ(controller->activeSlot(), slot);
  // Comparing the whole list checks the texture id and also that the attach was asked for exactly
  // once.
  EXPECT_EQ(fake.textureIds("attachSource"), std::vector<int64_t>{id});
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(fake.textureIds("setActiveSource").empty());
  EXPECT_EQ(fake.textureIds("setActiveSource").back(), id);
  EXPECT_GE(fake.count("setPreviewEnabled"), 1);

  // The renderer's texture carries the phone's picture.
  EXPECT_EQ(slot->videoWidth(), 640);
  EXPECT_EQ(slot->videoHeight(), 360);
  bool drawn = media.engine.textures().readFrame(id, [&](const engine::PixelBuffer& pixels) {
    // Address of the middle pixel, at four bytes per pixel and rows without padding. For 640 by
    // 360 it is (180 * 640 + 320) * 4 = 462080. The first three bytes are red, green and blue,
    // compared with the simulator's colour #20a040.
    const uint8_t* centre = pixels.buffer + (pixels.height / 2 * pixels.width + pixels.width / 2) * 4;
    EXPECT_TRUE(near(centre[0], 0x20) && near(centre[1], 0xa0) && near(centre[2], 0x40))
        << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
  });
  // The colour checks sit inside the callback and prove nothing unless it runs, so the result of
  // readFrame is checked as well.
  EXPECT_TRUE(drawn);

  // Capabilities come from the hello until a state carries some.
  EXPECT_EQ(slot->caps().lenses.size(), 3u);

  // A control patch reaches the phone, whose next state confirms it.
  slot->control(Json{{"torch", true}});
  // Read straight after control(), with no wait in between, so the value cannot come from the
  // phone's answer.
  EXPECT_TRUE(slot->settings().torch) << "predicted at once";
  auto control = sim->next("control");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ((*control)["patch"], (Json{{"torch", true}}));
  // A state without a torch setting counts as off, so only one that reports the torch on satisfies
  // this.
  EXPECT_TRUE(sim->next("state", [](const Json& s) { return s["settings"].value("torch", false); }).has_value());

  // "nextLens" switches the phone's lens; its state reports the new lens.
  slot->action("nextLens");
  auto lens = sim->next("lens");
  ASSERT_TRUE(lens.has_value());
  EXPECT_TRUE(waitUntil([&] { return slot->settings().lensId == (*lens)["lensId"].get<std::string>(); }));

  // Muting silences the phone's sound here only.
  slot->setAudioMuted(true);
  for (const auto& track : slot->peer().stream()->getAudioTracks()) EXPECT_FALSE(track->enabled());
  // Passing means waiting out the full 300 ms without a control message.
  EXPECT_FALSE(sim->next("control", {}, 300).has_value()) << "muting sends nothing to the phone";
  slot->setAudioMuted(false);
  for (const auto& track : slot->peer().stream()->getAudioTracks()) EXPECT_TRUE(track->enabled());

  // The phone leaves: the tap is detached and the slot goes.
  sim->command(Json{{"cmd", "bye"}});
  ASSERT_TRUE(waitUntil([&] { return controller->phoneSlots().empty(); }, 10000));
  // The id was copied at the start of the test, because the slot is gone by now. One entry in the
  // list means one detach.
  EXPECT_EQ(fake.textureIds("detachSource"), std::vector<int64_t>{id});
  EXPECT_EQ(controller->activeSlot(), nullptr);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().key, "disconnected");
}

TEST_F(PhoneStreaming, ThePollAttachesATapTheNativeSideRefusedAtFirst) {
  fake.answers.erase("attachSource");  // no native plug-in yet: the tap answers false
  start();
  auto sim = phone("A", "#4080c0");
  // Three calls mean the first attempt and at least two retries. The stream must exist too, so
  // that the refusal is the only thing keeping the tap off.
  ASSERT_TRUE(waitUntil([&] {
    PhoneSlot* slot = slotNamed("Phone A");
    return slot && slot->peer().stream() && fake.count("attachSource") >= 3;
  }, 30000)) << "the poll does not retry the tap";
  PhoneSlot* slot = slotNamed("Phone A");
  EXPECT_FALSE(slot->tapAttached());
  EXPECT_EQ(fake.count("setActiveSource"), 0) << "no source before a tap";

  // A second attempt while the first waits for the native answer does not
  // start another attach.
  std::vector<bool> nested;
  // Runs during each attachSource call and asks the same slot for its tap again. If that nested
  // request reached the native side, this hook would run again and add more entries, so the single
  // false expected below shows that it was turned away.
  fake.during["attachSource"] = [&](const engine::MethodCall&) {
    // The slot and the vector are passed as parameters instead of being captured: the lambda
    // object is a temporary that dies at the end of this statement, while a suspended coroutine
    // keeps its parameters.
    [](PhoneSlot* s, std::vector<bool>& out) -> QCoro::Task<> { out.push_back(co_await s->ensureFrameTap()); }(
        slot, nested);
  };
  fake.answers["attachSource"] = engine::MethodReply::success(true);
  ASSERT_TRUE(waitUntil([&] { return slot->tapAttached(); }, 5000));
  EXPECT_EQ(nested, std::vector<bool>{false});
  fake.during.clear();
  // The source is chosen in a separate native call after the attach, so it may not have been made
  // yet when tapAttached() turns true.
  ASSERT_TRUE(waitUntil([&] { return !fake.textureIds("setActiveSource").empty(); }));
  EXPECT_EQ(fake.textureIds("setActiveSource").back(), *slot->textureId());

  // Once attached, further polls make no native call for it.
  const int attaches = fake.count("attachSource");
  // Long enough for several polls at 50 ms, any of which would raise the count if it tried to
  // attach again.
  feedwire::testing::spin(300);
  EXPECT_EQ(fake.count("attachSource"), attaches);
}

TEST_F(PhoneStreaming, ASecondPhoneWaitsItsTurnAndThePictureInPictureResetsWhenItsPhoneLeaves) {
  start();
  auto a = phone("A", "#20a040");
  PhoneSlot* slotA = streaming("Phone A");
  ASSERT_TRUE(slotA);
  auto b = phone("B", "#4080c0");
  PhoneSlot* slotB = streaming("Phone B");
  ASSERT_TRUE(slotB);
  EXPECT_EQ(controller->activeSlot(), slotA) << "the second phone does not take over";
  EXPECT_EQ(fake.textureIds("setActiveSource").back(), *slotA->textureId());
  // Kept as a number, because it is compared after slot B has gone.
  const int64_t idB = *slotB->textureId();

  OutputSettings withPip = controller->userOutput();
  withPip.pipSource = int(idB);
  runTask(controller->updateOutput(withPip));

  // The active phone leaves: the other one becomes active; the picture in
  // picture still shows it.
  a->command(Json{{"cmd", "bye"}});
  ASSERT_TRUE(waitUntil([&] { return controller->phoneSlots().size() == 1; }, 10000));
  EXPECT_EQ(controller->activeSlot(), slotB);
  EXPECT_EQ(fake.textureIds("setActiveSource").back(), idB);
  EXPECT_EQ(notices.back().key, "disconnected");
  EXPECT_EQ(notices.back().detail, QString("Phone A"));
  // Phone B is now the active source and the picture in picture at once. Becoming active does not
  // clear the setting; only B's own departure does, below.
  EXPECT_EQ(controller->userOutput().pipSource, idB);

  // The picture-in-picture phone leaves: the output shows none, natively too.
  b->command(Json{{"cmd", "bye"}});
  ASSERT_TRUE(waitUntil([&] { return controller->phoneSlots().empty(); }, 10000));
  EXPECT_EQ(controller->userOutput().pipSource, -1);
  // The stored setting alone would not show that the native side was told, so the last configure
  // call is examined too.
  const auto configured = fake.last("configure");
  ASSERT_TRUE(configured.has_value());
  const engine::Value* pip = configured->find("pipSource");
  ASSERT_TRUE(pip != nullptr);
  // The channel's value may hold the integer in 32 or 64 bits. Both are widened to 64 so that -1
  // compares equal either way.
  EXPECT_EQ(pip->is<int32_t>() ? int64_t(pip->as<int32_t>()) : pip->as<int64_t>(), -1);
}

TEST_F(PhoneStreaming, NativeFailuresNeitherKeepPhonesOutNorKeepThemConnected) {
  // Set before start(), so every one of these calls fails from the outset. attachSource still
  // succeeds, which lets the phone reach a tapped stream.
  fake.answers["setActiveSource"] = engine::MethodReply::error("source", "no such texture");
  fake.answers["configure"] = engine::MethodReply::error("configure", "pipeline gone");
  fake.answers["detachSource"] = engine::MethodReply::error("source", "no such texture");
  start();
  auto sim = phone("A", "#20a040");
  PhoneSlot* slot = streaming("Phone A");
  ASSERT_TRUE(slot);
  EXPECT_EQ(controller->activeSlot(), slot);
  EXPECT_EQ(count("connectedTo"), 1);

  OutputSettings withPip = controller->userOutput();
  withPip.pipSource = int(*slot->textureId());
  // The error reaches the caller, yet the new setting stays in the controller, as the next check
  // shows.
  EXPECT_THROW(runTask(controller->updateOutput(withPip)), OmviaNativeException);
  EXPECT_EQ(controller->userOutput().pipSource, withPip.pipSource) << "kept, and stored later";

  sim->command(Json{{"cmd", "bye"}});
  ASSERT_TRUE(waitUntil([&] { return count("disconnected") == 1; }, 10000));
  EXPECT_TRUE(controller->phoneSlots().empty());
  // Clearing the picture in picture also goes through a failing configure. The setting must be
  // reset and the phone let go all the same.
  EXPECT_EQ(controller->userOutput().pipSource, -1);
  EXPECT_TRUE(sim->next("closed").has_value());
}

TEST_F(PhoneStreaming, ThePhonesSoundPlaysOnTheChosenOutputUntilMuted) {
  // Started before the controller, which is to list these two sinks as its outputs. As a local it
  // ends with the test body, before TearDown runs.
  test_support::PrivatePulseServer pulse(
      {"sink_name=omvia_slots_speakers", "sink_name=omvia_slots_cable sink_properties=device.description=BlackHole"});
  ASSERT_TRUE(pulse.running()) << "PulseAudio did not start";
  start();
  // A sound server slow to answer lists its outputs after the start.
  QStringList ids;
  waitUntil([&] {
    // Cleared on each turn so that ids holds only the latest listing. The result of the wait is
    // not used: the assertion below repeats the check and prints what was found.
    ids.clear();
    for (const AudioDevice& device : controller->audioOutputs()) ids << device.deviceId;
    return ids.contains("omvia_slots_speakers");
  }, 15000);
  ASSERT_TRUE(ids.contains("omvia_slots_speakers")) << ids.join(", ").toStdString();
  ASSERT_TRUE(controller->vbCable().has_value());
  EXPECT_EQ(controller->vbCable()->deviceId, "omvia_slots_cable");

  runTask(controller->selectAudioOutput(QString("omvia_slots_speakers")));
  EXPECT_EQ(count("audioOutputFailed"), 0);
  auto sim = phone("A", "#20a040");
  PhoneSlot* slot = streaming("Phone A");
  ASSERT_TRUE(slot);
  // The limits lie far apart, above 300 for playing and below 30 for silent, so moderate changes
  // in level do not flip a result. Playback may begin some time after the stream is up, hence the
  // wait.
  EXPECT_TRUE(waitUntil([] { return test_support::PrivatePulseServer::loudness("omvia_slots_speakers") > 300; },
                        10000))
      << "the tone does not play on the chosen output";
  // Measured while the tone is playing on the speakers, so silence here shows that the sound goes
  // to the chosen output alone.
  EXPECT_LT(test_support::PrivatePulseServer::loudness("omvia_slots_cable"), 30.0);

  slot->setAudioMuted(true);
  EXPECT_LT(test_support::PrivatePulseServer::loudness("omvia_slots_speakers"), 30.0) << "muted, yet audible";
  slot->setAudioMuted(false);
  EXPECT_TRUE(waitUntil([] { return test_support::PrivatePulseServer::loudness("omvia_slots_speakers") > 300; },
                        10000));

  runTask(controller->shutdown());  // before the sound server goes
  // Leaves TearDown nothing to shut down a second time.
  controller.reset();
}
