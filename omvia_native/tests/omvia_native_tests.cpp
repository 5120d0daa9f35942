/*
 * Drives OmviaNative over a real messenger, with a handler that plays the plug-in, and checks both
 * directions: what each call sends, and what its answer, error or missing result becomes. A test
 * puts replies under method names, runs an operation to its end with runTask, then looks at the
 * returned value or at the recorded calls. Most tests build their own client; the last one goes
 * through the process-wide instance, whose attached messenger is shared state.
 */
#include <gtest/gtest.h>

#include "run_task.h"

#include "native/omvia_native.h"

using namespace omvia::app;
using test_support::runTask;
using engine::MethodCall;
using engine::MethodReply;
using engine::Value;
using engine::ValueMap;

namespace {

// A plug-in stand-in on a real messenger: records every call and answers with
// whatever the test put under the method's name.
struct RecordingPlugin {
  // Clients keep a pointer to this messenger, so the plug-in has to outlive the calls made through
  // them.
  engine::Messenger messenger;
  std::vector<MethodCall> calls;
  std::map<std::string, MethodReply> answers;

  // The handler captures this, so the object has to stay where it was built; a copy or move would
  // leave the handler writing to the old one.
  RecordingPlugin() {
    messenger.setHandler(OmviaNative::channelName, [this](const MethodCall& call) {
      calls.push_back(call);
      auto it = answers.find(call.method);
      // A method without a prepared reply succeeds with no value, which lets tests of the sent
      // arguments skip the answers.
      return it == answers.end() ? MethodReply::success() : it->second;
    });
  }
  // Needs at least one recorded call, and the reference holds only until the next call grows the
  // vector.
  const MethodCall& last() const { return calls.back(); }
};

}  // namespace

TEST(OmviaNative, WithoutPluginEveryCallAnswersTheDocumentedDefault) {
  engine::Messenger empty;
  OmviaNative native(empty);
  const PipelineStats stats = runTask(native.stats());
  EXPECT_TRUE(stats.values().empty());
  EXPECT_EQ(stats.inFps(), 0.0);
  EXPECT_FALSE(stats.recording());
  EXPECT_EQ(runTask(native.virtualCameraStatus()), VirtualCameraStatus{});
  EXPECT_FALSE(runTask(native.attachSource(7)));
  EXPECT_EQ(runTask(native.registerVirtualCamera(false)), -2);
  EXPECT_EQ(runTask(native.createPreviewTexture()), 0);
  // Operations without a result have no default value to compare; finishing without an exception
  // is what counts.
  EXPECT_NO_THROW(runTask(native.configure(OutputSettings{})));
  EXPECT_NO_THROW(runTask(native.startVirtualCamera()));
  EXPECT_NO_THROW(runTask(native.startRecording({.path = "/tmp/x.mp4"})));
}

// Here a handler is present but declines the method, a different route to the same defaults as an
// empty messenger.
TEST(OmviaNative, NotImplementedMethodsAnswerLikeAMissingPlugin) {
  RecordingPlugin plugin;
  plugin.answers["attachSource"] = MethodReply::notImplemented();
  plugin.answers["registerVirtualCamera"] = MethodReply::notImplemented();
  OmviaNative native(plugin.messenger);
  EXPECT_FALSE(runTask(native.attachSource(1)));
  EXPECT_EQ(runTask(native.registerVirtualCamera(false)), -2);
}

TEST(OmviaNative, SendsArgumentMapsUnderTheirKeys) {
  RecordingPlugin plugin;
  OmviaNative native(plugin.messenger);

  runTask(native.setActiveSource(42));
  EXPECT_EQ(plugin.last().method, "setActiveSource");
  EXPECT_EQ(plugin.last().arguments, Value(ValueMap{{"textureId", 42}}));

  // 1 << 40 is 1099511627776, which does not fit in 32 bits, so an id narrowed on its way to the
  // channel would fail here.
  const int64_t bigId = int64_t{1} << 40;
  runTask(native.detachSource(bigId));
  EXPECT_EQ(plugin.last().arguments, Value(ValueMap{{"textureId", bigId}}));

  // Clearing the overlay sends an empty map, not null; stopRecording below sends null.
  runTask(native.setOverlay(std::nullopt));
  EXPECT_EQ(plugin.last().method, "setOverlay");
  EXPECT_EQ(plugin.last().arguments, Value(ValueMap{}));

  const OutputSettings settings = OutputSettings{}.copyWith({.width = 640, .pipSource = 3});
  runTask(native.configure(settings));
  EXPECT_EQ(plugin.last().arguments, settings.toMap());

  // Sixteen bytes make a 2 by 2 picture at four bytes per pixel.
  runTask(native.setPlaceholder(engine::Bytes(16, 9), 2, 2));
  EXPECT_EQ(plugin.last().arguments,
            Value(ValueMap{{"rgba", engine::Bytes(16, 9)}, {"width", 2}, {"height", 2}}));

  // Apart from fps, each value differs from the default in RecordingRequest, so a default sent in
  // place of the caller's value would show.
  runTask(native.startRecording(
      {.path = "/v/a.mp4", .bitrateKbps = 9953, .fps = 30, .audio = true, .audioDevice = "sink", .timelapse = 4}));
  EXPECT_EQ(plugin.last().arguments, Value(ValueMap{{"path", "/v/a.mp4"},
                                                    {"bitrateKbps", 9953},
                                                    {"fps", 30},
                                                    {"audio", true},
                                                    {"audioDevice", "sink"},
                                                    {"timelapse", 4}}));

  runTask(native.stopRecording());
  EXPECT_EQ(plugin.last().method, "stopRecording");
  EXPECT_TRUE(plugin.last().arguments.isNull());
}

TEST(OmviaNative, ChannelErrorsBecomeNativeExceptionsAndOtherFailuresPassThrough) {
  RecordingPlugin plugin;
  plugin.answers["startVirtualCamera"] = MethodReply::error("vcam", "OmviaCamCreate failed 0x80004005");
  OmviaNative native(plugin.messenger);
  // Caught by hand because EXPECT_THROW would check only the type, not the code, the message and
  // the combined text.
  try {
    runTask(native.startVirtualCamera());
    FAIL() << "no exception";
  } catch (const OmviaNativeException& e) {
    EXPECT_EQ(e.code(), "vcam");
    EXPECT_EQ(e.message(), "OmviaCamCreate failed 0x80004005");
    EXPECT_STREQ(e.what(), "OmviaNativeException(vcam): OmviaCamCreate failed 0x80004005");
  }

  // Text where a texture id is expected. OmviaNativeException is itself a std::runtime_error, so
  // this check alone would also accept a native error; the handlers below, with the derived type
  // first, tell the two apart.
  plugin.answers["createPreviewTexture"] = MethodReply::success(Value("seven"));
  EXPECT_THROW(runTask(native.createPreviewTexture()), std::runtime_error);
  try {
    runTask(native.createPreviewTexture());
  } catch (const OmviaNativeException&) {
    FAIL() << "a malformed answer is not a native error";
  } catch (const std::runtime_error&) {
  }

  engine::Messenger throwing;
  // std::logic_error is unrelated to std::runtime_error, so the check below fails if the client
  // wraps or replaces the handler's exception.
  throwing.setHandler(OmviaNative::channelName, [](const MethodCall&) -> MethodReply {
    throw std::logic_error("handler broke");
  });
  OmviaNative broken(throwing);
  EXPECT_THROW(runTask(broken.stats()), std::logic_error);
}

TEST(OmviaNative, ReadsStatsAndCameraStatusLeniently) {
  RecordingPlugin plugin;
  // Mixes good and ill-typed values: 640.5 is cut to 640, the text "720" reads as 0, and neither
  // the number 1 nor the text "true" counts as a true flag. inFps and vcamConnected are left out
  // to read as 0 and false.
  plugin.answers["stats"] = MethodReply::success(ValueMap{{"outFps", 29.5},
                                                          {"processMs", int64_t{3}},
                                                          {"sourceWidth", 640.5},
                                                          {"sourceHeight", "720"},
                                                          {"vcamRunning", true},
                                                          {"recording", 1},
                                                          {"frameTap", "true"}});
  // The keys connected and dllPath are missing on purpose.
  plugin.answers["virtualCameraStatus"] =
      MethodReply::success(ValueMap{{"loaded", true}, {"registered", true}, {"running", false}});
  plugin.answers["createPreviewTexture"] = MethodReply::success(Value(int64_t{77}));
  // A real answer of 0 must stay distinct from -2, the value for no plug-in.
  plugin.answers["registerVirtualCamera"] = MethodReply::success(Value(0));
  plugin.answers["attachSource"] = MethodReply::success(Value(true));
  OmviaNative native(plugin.messenger);

  const PipelineStats stats = runTask(native.stats());
  EXPECT_EQ(stats.inFps(), 0.0);
  EXPECT_EQ(stats.outFps(), 29.5);
  EXPECT_EQ(stats.processMs(), 3.0);
  EXPECT_EQ(stats.sourceWidth(), 640);
  EXPECT_EQ(stats.sourceHeight(), 0);
  EXPECT_TRUE(stats.vcamRunning());
  EXPECT_FALSE(stats.vcamConnected());
  EXPECT_FALSE(stats.recording());
  EXPECT_FALSE(stats.frameTap());

  const VirtualCameraStatus status = runTask(native.virtualCameraStatus());
  EXPECT_TRUE(status.loaded);
  EXPECT_TRUE(status.registered);
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.dllPath, "");

  EXPECT_EQ(runTask(native.createPreviewTexture()), 77);
  EXPECT_EQ(runTask(native.registerVirtualCamera(false)), 0);
  EXPECT_EQ(plugin.last().arguments, Value(ValueMap{{"install", false}}));
  EXPECT_TRUE(runTask(native.attachSource(5)));
}

TEST(OmviaNative, ProcessWideInstanceTalksToTheAttachedMessenger) {
  // Holds only while nothing earlier in the process has attached a messenger; the other tests here
  // use clients of their own.
  EXPECT_FALSE(runTask(OmviaNative::instance().attachSource(1)));
  RecordingPlugin plugin;
  plugin.answers["attachSource"] = MethodReply::success(Value(true));
  OmviaNative::attachInstance(plugin.messenger);
  EXPECT_TRUE(runTask(OmviaNative::instance().attachSource(1)));
  // One call, not two: the first attachSource ran before the plug-in was attached and never
  // reached it.
  EXPECT_EQ(plugin.calls.size(), 1u);
  engine::Messenger empty;
  OmviaNative::attachInstance(empty);
}
