/*
 * Drives a real controller from both sides: TestPhone clients connect to its signaling server over
 * loopback, and a handler on the fake messenger plays the native plug-in. Tests prepare the store
 * and the native answers, call start(), then act through phones or controller methods and wait
 * until slots, notices or recorded calls show the result. Waiting matters because phones and
 * server exchange messages asynchronously. Tests without the fixture cover PIN matching, the
 * output size cap and the choice of a virtual cable.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>

#include "../../omvia_native/tests/run_task.h"
#include "controller_parts.h"
#include "fresh_store.h"
#include "pin_check.h"
#include "qt_printers.h"
#include "receiver_controller.h"
#include "signaling_test_client.h"
#include "webrtc_plugin/peer_connection_factory.h"

using namespace omvia::app;
using feedwire::ByeMessage;
using feedwire::RejectMessage;
using feedwire::RejectReason;
using feedwire::WelcomeMessage;
using feedwire::testing::TestPhone;
using feedwire::testing::waitUntil;
using test_support::runTask;

namespace {

// A started controller with the real signaling server on loopback ports,
// fresh preferences, and a native channel whose answers a test may set.
class ControllerTest : public ::testing::Test, public omvia::app::testing::ControllerParts {
 protected:
  void SetUp() override {
    store = omvia::app::testing::freshStore();
    messenger.setHandler(OmviaNative::channelName, [this](const engine::MethodCall& call) {
      calls.push_back(call.method);
      lastArgs[call.method] = call.arguments;
      auto it = answers.find(call.method);
      return it == answers.end() ? engine::MethodReply::missingPlugin() : it->second;
    });
  }

  // Tests that made a controller without starting it, or shut it down themselves, reset the
  // pointer first, so that no shutdown runs here.
  void TearDown() override {
    if (controller) runTask(controller->shutdown());
  }

  // Signals are connected before the controller starts, so start-up notices and changes are
  // counted as well.
  void start(ReceiverController::Options options = {}) {
    controller = std::make_unique<ReceiverController>(*store, native, webrtc, nullptr, options);
    QObject::connect(controller.get(), &ReceiverController::notice, [this](const Notice& n) { notices.push_back(n); });
    QObject::connect(controller.get(), &ReceiverController::changed, [this] { ++changes; });
    runTask(controller->start());
  }

  // Connects and says hello without waiting for the answer, so a test can expect either a welcome
  // or a rejection.
  std::unique_ptr<TestPhone> phone(const std::string& deviceId, const std::string& pin) {
    auto p = std::make_unique<TestPhone>(controller->port());
    EXPECT_TRUE(p->open());
    p->sendHello(deviceId, pin);
    return p;
  }
  // Waits for the welcome, which proves admission from the phone's side. Tests that look at the
  // controller's slots still wait for those separately.
  std::unique_ptr<TestPhone> admitted(const std::string& deviceId, const std::string& pin) {
    auto p = phone(deviceId, pin);
    EXPECT_TRUE(p->next<WelcomeMessage>().has_value()) << deviceId;
    return p;
  }

  std::string pin() const { return store->pin().toStdString(); }
  // Changes just the first digit and keeps the length, so the PIN is wrong by its value alone:
  // "482913" becomes "582913", and a leading 9 wraps to 0.
  std::string wrongPin() const {
    std::string wrong = pin();
    wrong[0] = wrong[0] == '9' ? '0' : wrong[0] + 1;
    return wrong;
  }

  int count(const char* key) const {
    return int(std::count_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.key == key; }));
  }
  int callCount(const std::string& method) const { return int(std::count(calls.begin(), calls.end(), method)); }
  bool hasSlots(int n) const { return int(controller->phoneSlots().size()) == n; }
  QStringList slotNames() const {
    QStringList names;
    for (PhoneSlot* s : controller->phoneSlots()) names << s->name();
    return names;
  }

  // Consulted at each native call; a method not listed here counts as missing.
  std::map<std::string, engine::MethodReply> answers;
  std::vector<std::string> calls;
  // Holds the arguments of the latest call per method; earlier ones are overwritten.
  std::map<std::string, engine::Value> lastArgs;
  std::unique_ptr<Store> store;
  std::unique_ptr<ReceiverController> controller;
  std::vector<Notice> notices;
  int changes = 0;
};

}  // namespace

TEST(PinCheck, MatchesOnlyTheWholeStoredPin) {
  struct Case {
    const char* presented;
    const char* stored;
    bool match;
  };
  // The mismatches cover a wrong last digit, a wrong first digit, a PIN cut short and one with a
  // digit too many. Two empty texts are equal and still must not match.
  for (const Case& c : std::vector<Case>{{"012345", "012345", true},
                                         {"012346", "012345", false},
                                         {"112345", "012345", false},
                                         {"01234", "012345", false},
                                         {"0123456", "012345", false},
                                         {"", "012345", false},
                                         {"", "", false},
                                         // A damaged stored PIN admits nobody, not even its own text.
                                         {"78", "78", false},
                                         {"12345a", "12345a", false},
                                         {"0123456", "0123456", false}}) {
    EXPECT_EQ(pinMatches(c.presented, c.stored), c.match) << c.presented << " vs " << c.stored;
  }
}

TEST_F(ControllerTest, PairingUriBeforeStartUsesLoopbackAndTheDefaultPort) {
  store->setReceiverName("Desk PC");
  controller = std::make_unique<ReceiverController>(*store, native, webrtc);
  EXPECT_EQ(controller->pairingUri(), QString("omvia://127.0.0.1:47800?pin=%1&name=Desk+PC&id=%2")
                                          .arg(store->pin(), store->receiverId()));
  EXPECT_TRUE(controller->phoneSlots().empty());
  controller.reset();
}

TEST_F(ControllerTest, StartFailsWhenNoPortOfTheRangeIsFree) {
  QTcpServer taken;
  // Port 0 lets the system pick a free port, which this socket then holds for the whole test.
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  ReceiverController::Options options;
  // Narrows the range to the one port already taken, so there is no next port to try.
  options.server.firstPort = options.server.lastPort = taken.serverPort();
  controller = std::make_unique<ReceiverController>(*store, native, webrtc, nullptr, options);
  try {
    runTask(controller->start());
    FAIL() << "started on a taken port";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "No free port near " + std::to_string(taken.serverPort()));
  }
  EXPECT_TRUE(controller->phoneSlots().empty());
  // The controller did not start; resetting it keeps TearDown from shutting it down.
  controller.reset();
}

TEST_F(ControllerTest, AdmitsByPinAndPublishesRejections) {
  start();
  // The port is checked as a range, since other programs may already hold the first ones.
  EXPECT_GE(controller->port(), 47800);
  EXPECT_LE(controller->port(), 47820);
  EXPECT_TRUE(controller->pairingUri().contains(QString(":%1?pin=%2").arg(controller->port()).arg(store->pin())));

  auto guesser = phone("A", wrongPin());
  auto reject = guesser->next<RejectMessage>();
  ASSERT_TRUE(reject);
  EXPECT_EQ(reject->reason, RejectReason::badPin);

  auto outdated = std::make_unique<TestPhone>(controller->port());
  ASSERT_TRUE(outdated->open());
  // This phone knows the right PIN but announces version 2, so the version must be the cause of
  // the rejection.
  outdated->sendHello("V", pin(), 2);
  ASSERT_TRUE(outdated->next<RejectMessage>());

  auto good = admitted("B", pin());
  ASSERT_TRUE(waitUntil([&] { return hasSlots(1); }));
  PhoneSlot* slot = controller->phoneSlots().front();
  EXPECT_EQ(controller->activeSlot(), slot);
  EXPECT_EQ(slot->deviceId(), "B");
  EXPECT_EQ(slot->slot(), 0);
  // Admission by PIN also makes the phone trusted and stores its name; the rejected phone A must
  // not be trusted.
  EXPECT_TRUE(store->trusted().contains("B"));
  EXPECT_FALSE(store->trusted().contains("A"));
  EXPECT_EQ(store->deviceNames().value("B"), "Phone B");

  // Notices in the order of the attempts. Rejections are errors with the phone's name in the
  // detail, while a connection carries the name as an argument.
  const std::vector<Notice> expected = {
      {"badPin", {}, true, QString("Phone A")},
      {"versionMismatch", {}, true, QString("Phone V")},
      {"connectedTo", {{"name", "Phone B"}}, false, std::nullopt},
  };
  ASSERT_EQ(notices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(notices[i].key, expected[i].key);
    EXPECT_EQ(notices[i].args, expected[i].args);
    EXPECT_EQ(notices[i].error, expected[i].error);
    EXPECT_EQ(notices[i].detail, expected[i].detail);
  }
}

TEST_F(ControllerTest, TrustedPhoneReturnsWithoutPinUntilThePinRotates) {
  start();
  auto first = admitted("A", pin());
  first->send(ByeMessage{});
  ASSERT_TRUE(waitUntil([&] { return hasSlots(0) && count("disconnected") == 1; }));
  EXPECT_EQ(notices.back().detail, QString("Phone A"));
  EXPECT_EQ(controller->activeSlot(), nullptr);

  // The empty PIN suffices because the first admission left A in the trusted list.
  auto back = admitted("A", "");
  ASSERT_TRUE(waitUntil([&] { return hasSlots(1); }));

  controller->rotatePin();
  // Rotating the PIN clears the trusted list but does not end open sessions.
  EXPECT_TRUE(store->trusted().isEmpty());
  EXPECT_TRUE(hasSlots(1));  // connected phones stay
  EXPECT_TRUE(back->socket.isValid());

  // The same device id and empty PIN that worked before the rotation are now rejected.
  auto withoutPin = phone("A", "");
  ASSERT_TRUE(withoutPin->next<RejectMessage>());
  auto withNewPin = admitted("A", pin());  // replaces its own session
  ASSERT_TRUE(waitUntil([&] { return hasSlots(1) && controller->phoneSlots()[0]->session()->isOpen(); }));
  // Entering the new PIN brings the trust back.
  EXPECT_TRUE(store->trusted().contains("A"));

  // Forgetting removes both the trust and the stored name, yet the phone stays connected.
  controller->forgetDevice("A");
  EXPECT_FALSE(store->trusted().contains("A"));
  EXPECT_FALSE(store->deviceNames().contains("A"));
  EXPECT_TRUE(hasSlots(1));
}

// A phone without an id cannot be recognised again. The right PIN admits it, but storing the empty
// id as trusted would let in any other phone that sends none.
TEST_F(ControllerTest, PhoneWithoutDeviceIdIsNeverTrusted) {
  start();
  auto anonymous = admitted("", pin());
  ASSERT_TRUE(waitUntil([&] { return hasSlots(1); }));
  EXPECT_TRUE(store->trusted().isEmpty());
  anonymous->send(ByeMessage{});
  ASSERT_TRUE(waitUntil([&] { return hasSlots(0); }));

  store->trust("");  // even a store that holds an empty id admits nobody by it
  auto stranger = phone("", "");
  ASSERT_TRUE(stranger->next<RejectMessage>());
}

// With the PIN switched off, both an empty and a wrong one are accepted, and the phones still
// become trusted.
TEST_F(ControllerTest, WithoutRequiredPinAnyPhoneIsAdmittedAndTrusted) {
  start();
  runTask(controller->setRequirePin(false));
  EXPECT_FALSE(store->requirePin());
  auto a = admitted("A", "");
  auto b = admitted("B", "nonsense");
  ASSERT_TRUE(waitUntil([&] { return hasSlots(2); }));
  EXPECT_EQ(store->trusted(), (QSet<QString>{"A", "B"}));

  runTask(controller->setRequirePin(true));
  // C has not been seen before, so no trust from the open period can admit it once the PIN is
  // required again.
  auto c = phone("C", "");
  EXPECT_TRUE(c->next<RejectMessage>());
}

TEST_F(ControllerTest, ReconnectingPhoneReplacesItsSlotAndStaysActive) {
  start();
  auto a = admitted("A", pin());
  auto b = admitted("B", pin());
  ASSERT_TRUE(waitUntil([&] { return hasSlots(2); }));
  PhoneSlot* oldA = controller->phoneSlots()[0];
  EXPECT_EQ(controller->activeSlot(), oldA);

  // Comes back without a PIN, on trust alone, while the first connection of A is still open.
  auto a2 = phone("A", "");
  auto welcome = a2->next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->slot, 0);
  auto bye = a->next<ByeMessage>();
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->reason, "replaced");

  // Two slots exist both before and after the replacement, so their number proves nothing. The
  // third "connectedTo" (A, B, A again) and an open session show that the new connection is in
  // place.
  ASSERT_TRUE(waitUntil([&] {
    return hasSlots(2) && count("connectedTo") == 3 && controller->phoneSlots()[0]->session()->isOpen();
  }));
  EXPECT_EQ(slotNames(), (QStringList{"Phone A", "Phone B"}));
  EXPECT_EQ(controller->activeSlot(), controller->phoneSlots()[0]);
  // A replacement is not reported as a disconnection, although the old connection received a bye.
  EXPECT_EQ(count("disconnected"), 0);
}

TEST_F(ControllerTest, LowestSlotTakesOverFromADepartingActivePhone) {
  start();
  auto a = admitted("A", pin());
  auto b = admitted("B", pin());
  auto c = admitted("C", pin());
  auto d = admitted("D", pin());
  ASSERT_TRUE(waitUntil([&] { return hasSlots(4); }));
  EXPECT_EQ(slotNames(), (QStringList{"Phone A", "Phone B", "Phone C", "Phone D"}));

  // All four slots are taken, so a fifth phone is turned away even with the right PIN.
  auto e = phone("E", pin());
  auto busy = e->next<RejectMessage>();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->reason, RejectReason::busy);
  ASSERT_TRUE(waitUntil([&] { return count("busy") == 1; }));
  EXPECT_EQ(notices.back().detail, QString("Phone E"));

  // C in slot 2 is made active so that its departure forces a choice: the lowest slot, A, must
  // take over and not the neighbour D.
  runTask(controller->setActive(controller->phoneSlots()[2]));  // C
  c->send(ByeMessage{});
  ASSERT_TRUE(waitUntil([&] { return hasSlots(3); }));
  EXPECT_EQ(controller->activeSlot(), controller->phoneSlots()[0]);
  EXPECT_EQ(controller->activeSlot()->name(), "Phone A");
  EXPECT_EQ(notices.back().key, "disconnected");
  EXPECT_EQ(notices.back().detail, QString("Phone C"));

  // Cuts the connection without a bye; the slot must be freed and the active role passed on just
  // the same.
  a->socket.abort();  // the active phone drops off the network
  ASSERT_TRUE(waitUntil([&] { return hasSlots(2); }));
  EXPECT_EQ(controller->activeSlot()->name(), "Phone B");

  // With A and C gone the list holds B and D, so index 1 is D.
  runTask(controller->disconnect(controller->phoneSlots()[1]));  // D
  auto kicked = d->next<ByeMessage>();
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->reason, "kicked");
  ASSERT_TRUE(waitUntil([&] { return hasSlots(1); }));
  EXPECT_EQ(slotNames(), QStringList{"Phone B"});
  // Counts C leaving, A dropping off and D being disconnected. The refused phone E held no slot
  // and adds nothing.
  EXPECT_EQ(count("disconnected"), 3);

  // A new phone takes the lowest free slot but does not take over.
  auto f = admitted("F", pin());
  ASSERT_TRUE(waitUntil([&] { return hasSlots(2); }));
  // F gets the free slot 0 and so is listed before B, which keeps the active role.
  EXPECT_EQ(slotNames(), (QStringList{"Phone F", "Phone B"}));
  EXPECT_EQ(controller->activeSlot()->name(), "Phone B");
}

TEST_F(ControllerTest, RenameDropsEveryPhoneAndRestartsTheServerUnderTheNewName) {
  start();
  auto a = admitted("A", pin());
  auto b = admitted("B", pin());
  ASSERT_TRUE(waitUntil([&] { return hasSlots(2); }));
  const int changesBefore = changes;

  runTask(controller->rename("Studio Desk"));
  EXPECT_TRUE(a->waitClosed());
  EXPECT_TRUE(b->waitClosed());
  EXPECT_TRUE(hasSlots(0));
  EXPECT_EQ(controller->activeSlot(), nullptr);
  EXPECT_EQ(store->receiverName(), "Studio Desk");
  EXPECT_EQ(controller->receiverName(), "Studio Desk");
  EXPECT_GT(changes, changesBefore);
  // Phones dropped by a rename are not announced as disconnected.
  EXPECT_EQ(count("disconnected"), 0);
  // The restarted server may end up on another port, so the test checks the range and then that
  // the pairing URI names the current port.
  EXPECT_GE(controller->port(), 47800);
  EXPECT_LE(controller->port(), 47820);
  EXPECT_TRUE(controller->pairingUri().contains(QString(":%1?").arg(controller->port())));
  EXPECT_TRUE(controller->pairingUri().contains("name=Studio+Desk"));

  auto again = phone("A", "");  // still trusted
  auto welcome = again->next<WelcomeMessage>();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->receiverName, "Studio Desk");
  ASSERT_TRUE(waitUntil([&] { return hasSlots(1); }));
}

TEST_F(ControllerTest, PollReadsNativeStatisticsAndShutdownStopsEverything) {
  // The camera flag in the statistics agrees with the status answer below. That agreement is what
  // keeps the poll from asking for the status again.
  answers["stats"] = engine::MethodReply::success(
      engine::ValueMap{{"inFps", 30.0}, {"recording", true}, {"vcamRunning", true}, {"vcamConnected", false}});
  answers["virtualCameraStatus"] =
      engine::MethodReply::success(engine::ValueMap{{"loaded", true}, {"registered", true}, {"running", true}});
  answers["stopRecording"] = engine::MethodReply::success();
  answers["stopVirtualCamera"] = engine::MethodReply::success();
  start({.pollInterval = std::chrono::milliseconds(5)});
  // Read at start-up, and again after the automatic start of the camera.
  EXPECT_EQ(callCount("virtualCameraStatus"), 2);
  auto a = admitted("A", pin());

  // Five polls give the controller several chances to ask for the status needlessly before the
  // count is compared.
  ASSERT_TRUE(waitUntil([&] { return callCount("stats") >= 5; }));
  EXPECT_TRUE(controller->recording());
  EXPECT_EQ(controller->stats().inFps(), 30.0);
  EXPECT_TRUE(controller->vcamStatus().running);
  EXPECT_TRUE(controller->vcamStatus().loaded);
  // The status is asked again only when the statistics disagree with it.
  EXPECT_EQ(callCount("virtualCameraStatus"), 2);

  const quint16 port = controller->port();
  runTask(controller->shutdown());
  EXPECT_EQ(callCount("stopRecording"), 1);
  EXPECT_EQ(callCount("stopVirtualCamera"), 1);
  EXPECT_TRUE(a->waitClosed());
  EXPECT_TRUE(hasSlots(0));
  const size_t statsCalls = callCount("stats");
  // 50 ms is ten poll intervals, time enough for a poll that was still running to show up in the
  // count.
  feedwire::testing::spin(50);
  EXPECT_EQ(size_t(callCount("stats")), statsCalls);  // the poll has stopped
  // An empty reply shows that nothing answers on the old port any more.
  EXPECT_EQ(feedwire::testing::httpExchange(port, "GET /info HTTP/1.1\r\nHost: x\r\n\r\n"), QByteArray());
  controller.reset();
}

TEST_F(ControllerTest, NativeFailuresInThePollAreNotFatal) {
  answers["stats"] = engine::MethodReply::error("stats", "pipeline gone");
  answers["stopVirtualCamera"] = engine::MethodReply::error("vcam", "not running");
  start({.pollInterval = std::chrono::milliseconds(5)});
  const int before = changes;
  // Three failing polls show that one error does not stop the timer, and a change is still
  // announced to listeners.
  ASSERT_TRUE(waitUntil([&] { return callCount("stats") >= 3 && changes > before; }));
  EXPECT_FALSE(controller->recording());
  EXPECT_TRUE(controller->stats().values().empty());
  auto a = admitted("A", pin());
  runTask(controller->shutdown());  // a failing native stop does not keep phones connected
  EXPECT_TRUE(a->waitClosed());
  controller.reset();
}

TEST(EffectiveOutput, HeightIsCappedAt2160WithTheWidthOnAFourPixelGrid) {
  struct Case {
    int width, height, effectiveWidth, effectiveHeight;
  };
  auto store = omvia::app::testing::freshStore();
  omvia::app::testing::ControllerParts parts;
  ReceiverController controller(*store, parts.native, parts.webrtc);
  // Width follows the height cap: 5000 × 2160 / 4000 = 2700. For 3002 × 2161 the scaled width is
  // about 3000.6 and lands on 3000, a multiple of four. 1920 × 1080 is below the cap and stays as
  // it is.
  for (const Case& c : std::vector<Case>{
           {7680, 4320, 3840, 2160}, {5000, 4000, 2700, 2160}, {1920, 1080, 1920, 1080}, {3002, 2161, 3000, 2160}}) {
    OutputSettings user;
    user.width = c.width;
    user.height = c.height;
    runTask(controller.updateOutput(user));
    EXPECT_EQ(controller.output().width, c.effectiveWidth) << c.width << "x" << c.height;
    EXPECT_EQ(controller.output().height, c.effectiveHeight) << c.width << "x" << c.height;
    // The cap applies to the effective output alone; the user's own choice is kept.
    EXPECT_EQ(controller.userOutput().width, c.width);
  }
}

TEST_F(ControllerTest, OutputIsConfiguredAtOnceAndStoredOnceAfterTheLastChange) {
  answers["configure"] = engine::MethodReply::success();
  start({.saveDelay = std::chrono::milliseconds(100)});
  const int configuresAtStart = callCount("configure");
  EXPECT_EQ(configuresAtStart, 1) << "start-up applies the stored output";
  EXPECT_GT(callCount("createPreviewTexture"), 0);

  // Three quick changes, each passed to the native side at once, while saving waits for the 100 ms
  // delay.
  for (int fps : {24, 25, 60}) {
    OutputSettings next = controller->userOutput();
    next.fps = fps;
    runTask(controller->updateOutput(next));
  }
  EXPECT_EQ(callCount("configure"), configuresAtStart + 3);
  EXPECT_EQ(lastArgs["configure"].find("fps")->as<int32_t>(), 60);
  // 30 is the value from before the changes; reading it here shows that nothing has been written
  // yet.
  EXPECT_EQ(store->output().fps, 30) << "stored only after the delay";
  EXPECT_TRUE(waitUntil([&] { return store->output().fps == 60; }, 2000));
}

TEST_F(ControllerTest, SegmentationModelLoadsOnceWhenAnOutputNeedsItAndFailuresAreRetried) {
  answers["configure"] = engine::MethodReply::success();
  answers["loadSegmenter"] = engine::MethodReply::error("model", "cannot read model");
  start({.segmenterModel = "/models/selfie.onnx"});
  EXPECT_EQ(callCount("loadSegmenter"), 0) << "the default output needs no model";

  // Blur is switched on together with the chroma key, and that combination must not load the
  // model.
  OutputSettings chromaBlur = controller->userOutput();
  chromaBlur.chroma.enabled = true;
  chromaBlur.background.mode = BackgroundMode::blur;
  runTask(controller->updateOutput(chromaBlur));
  EXPECT_EQ(callCount("loadSegmenter"), 0) << "the chroma key needs no model";

  // The chroma key is still on from the step above, so automatic framing alone is what calls for
  // the model.
  OutputSettings framing = controller->userOutput();
  framing.autoFrame = true;
  runTask(controller->updateOutput(framing));
  runTask(controller->updateOutput(framing));
  // The same settings are applied twice on purpose: after a failure, the second update must try to
  // load again and report again.
  EXPECT_EQ(callCount("loadSegmenter"), 2) << "every output that needs the model tries again";
  EXPECT_EQ(count("segmenterFailed"), 2);
  EXPECT_EQ(notices.back().detail, QString("cannot read model"));
  EXPECT_EQ(controller->segmenterError(), QString("cannot read model"));
  EXPECT_FALSE(controller->segmenterLoaded());
  // The last call is configure, so the failed load came first and did not hold the output back.
  EXPECT_EQ(calls.back(), "configure") << "the output is configured anyway";
  EXPECT_EQ(lastArgs["loadSegmenter"].find("path")->as<std::string>(), "/models/selfie.onnx");

  answers["loadSegmenter"] = engine::MethodReply::success();
  runTask(controller->updateOutput(framing));
  runTask(controller->updateOutput(framing));
  // Two more updates add a single load, from 2 to 3: the first succeeds and the second finds the
  // model loaded.
  EXPECT_EQ(callCount("loadSegmenter"), 3) << "loaded once";
  EXPECT_TRUE(controller->segmenterLoaded());
  EXPECT_FALSE(controller->segmenterError().has_value());
}

TEST_F(ControllerTest, AnUnknownAudioOutputIsRememberedAndReported) {
  start();
  runTask(controller->selectAudioOutput(QString("no-such-device")));
  // The choice is kept although the device cannot be selected, both in the controller and in the
  // store.
  EXPECT_EQ(controller->audioOutputId(), QString("no-such-device"));
  EXPECT_EQ(store->audioOutputId(), QString("no-such-device"));
  ASSERT_EQ(count("audioOutputFailed"), 1);
  EXPECT_TRUE(notices.back().error);
  EXPECT_TRUE(notices.back().detail->contains("no-such-device"));

  runTask(controller->selectAudioOutput(std::nullopt));
  EXPECT_FALSE(store->audioOutputId().has_value());
  EXPECT_EQ(count("audioOutputFailed"), 1) << "forgetting the choice selects nothing";
}

TEST(VirtualCable, FirstDeviceWhoseLabelNamesACable) {
  const std::vector<AudioDevice> devices{{"a", "audiooutput", "Speakers"},
                                         {"b", "audiooutput", "CABLE Input (VB-Audio Virtual Cable)"},
                                         {"c", "audiooutput", "BlackHole 2ch"}};
  // "Speakers" is passed over and the first match in list order wins, so "b" comes before "c".
  // Without "b", the BlackHole device is found.
  EXPECT_EQ(virtualCable(devices)->deviceId, "b");
  EXPECT_EQ(virtualCable({devices[0], devices[2]})->deviceId, "c");
  // The word "Cable" in a label is not enough: "Cable output" does not count as a virtual cable,
  // and the result is empty.
  EXPECT_FALSE(virtualCable({devices[0], {"d", "audiooutput", "Cable output"}}).has_value());
}
