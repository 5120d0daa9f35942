// Choosing the audio output, and the stored choice, while the device list
// waits as a sound server that does not answer would: the event loop runs on,
// and each answer is taken when it comes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../../omvia_native/tests/run_task.h"
#include "background_task.h"
#include "controller_parts.h"
#include "fresh_store.h"
#include "held_audio_outputs.h"
#include "receiver_controller.h"
#include "signaling_test_client.h"

using namespace omvia::app;
using namespace std::chrono_literals;
using feedwire::testing::waitUntil;
using test_support::runTask;

namespace {

class AudioOutputChoice : public ::testing::Test, public omvia::app::testing::ControllerParts {
 protected:
  void SetUp() override {
    store = omvia::app::testing::freshStore();
    outputs.list({"Desk Speakers", "Headset"});
  }
  void TearDown() override {
    outputs.release();
    if (controller) runTask(controller->shutdown());
  }

  void start(std::chrono::milliseconds listingWait) {
    ReceiverController::Options options;
    options.usbBridge.reset();
    options.audioListingWait = listingWait;
    controller = std::make_unique<ReceiverController>(*store, native, webrtc, nullptr, options);
    QObject::connect(controller.get(), &ReceiverController::notice, [this](const Notice& n) { notices.push_back(n); });
    runTask(controller->start());
  }

  // Chooses without waiting for the outcome; false when the call itself
  // waited for the sound server.
  bool choose(const QString& id) {
    const auto before = std::chrono::steady_clock::now();
    guarded(controller->selectAudioOutput(id), "choosing the audio output");
    return std::chrono::steady_clock::now() - before < 1s;
  }
  bool playsOn(const std::string& id) {
    return waitUntil([&] { return webrtc.selectedAudioOutput() == id; }, 5000);
  }
  int failures() const {
    return int(std::count_if(notices.begin(), notices.end(), [](const Notice& n) { return n.key == "audioOutputFailed"; }));
  }

  omvia::app::testing::HeldAudioOutputs outputs;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
  std::vector<Notice> notices;
};

}  // namespace

TEST_F(AudioOutputChoice, AChoiceNeverWaitsForTheSoundServerAndAnUnknownOneKeepsThePreviousOutput) {
  start(5s);
  ASSERT_EQ(controller->audioOutputs().size(), 2u);

  outputs.hold();
  EXPECT_TRUE(choose("Desk Speakers")) << "the choice waited for the sound server";
  ASSERT_TRUE(waitUntil([&] { return outputs.waiting() > 0; }, 5000)) << "the choice asked no sound server";
  EXPECT_EQ(controller->audioOutputId(), QString("Desk Speakers")) << "remembered at once";
  EXPECT_EQ(store->audioOutputId(), QString("Desk Speakers"));
  EXPECT_EQ(webrtc.selectedAudioOutput(), "") << "played on before the sound server knew the device";
  outputs.release();
  EXPECT_TRUE(playsOn("Desk Speakers"));
  EXPECT_EQ(failures(), 0);

  outputs.hold();
  EXPECT_TRUE(choose("Unplugged Headset"));
  ASSERT_TRUE(waitUntil([&] { return outputs.waiting() > 0; }, 5000));
  outputs.release();
  ASSERT_TRUE(waitUntil([&] { return failures() == 1; }, 5000)) << "the unknown device was not reported";
  EXPECT_TRUE(notices.back().error);
  EXPECT_TRUE(notices.back().detail->contains("Unplugged Headset"));
  EXPECT_EQ(webrtc.selectedAudioOutput(), "Desk Speakers") << "the previous output was lost";
}

TEST_F(AudioOutputChoice, ALateListPlaysOnTheStoredOutputUnlessTheUserChoseMeanwhile) {
  struct Case {
    const char* what;
    std::optional<QString> chosenMeanwhile;
    std::string playing;
  };
  for (const Case& c : {Case{"nothing chosen", std::nullopt, "Headset"},
                        Case{"the desk speakers chosen", QString("Desk Speakers"), "Desk Speakers"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(webrtc.selectAudioOutput(""));
    store->setAudioOutputId(QString("Headset"));
    const int askedBefore = outputs.asked();
    outputs.hold();
    start(100ms);
    EXPECT_TRUE(controller->audioOutputs().empty()) << "the start waited for the held list";
    if (c.chosenMeanwhile) EXPECT_TRUE(choose(*c.chosenMeanwhile));
    outputs.release();
    EXPECT_TRUE(waitUntil([&] { return controller->audioOutputs().size() == 2; }, 5000)) << "the late list was lost";
    EXPECT_TRUE(playsOn(c.playing));
    // The start's list, then the one device check of the output played on;
    // a further check would come from a second choice.
    EXPECT_FALSE(waitUntil([&] { return outputs.asked() > askedBefore + 2; }, 500))
        << "the stored output and the user's choice were both played on";
    EXPECT_EQ(webrtc.selectedAudioOutput(), c.playing);
    EXPECT_EQ(controller->audioOutputId(), c.chosenMeanwhile.value_or("Headset"));
    runTask(controller->shutdown());
    controller.reset();
  }
}

// A device list or check still waiting on the sound server when the WebRTC
// factory is gone (the program quitting) finishes on what it kept alive.
TEST_F(AudioOutputChoice, CallsWaitingOnTheSoundServerOutliveTheFactory) {
  auto factory = std::make_unique<omvia_webrtc::PeerConnectionFactory>(
      [this](std::function<void()> task) { engine.post(std::move(task)); }, engine.textures());
  auto list = factory->audioOutputLister();
  auto select = factory->audioOutputSelector();
  outputs.hold();
  auto listed = std::async(std::launch::async, list);
  auto chosen = std::async(std::launch::async, select, std::string("Headset"));
  ASSERT_TRUE(waitUntil([&] { return outputs.waiting() > 0; }, 5000)) << "the calls asked no sound server";
  factory.reset();
  outputs.release();
  EXPECT_EQ(listed.get().size(), 2u);
  EXPECT_TRUE(chosen.get());
}
