/*
 * Checks values, the messenger, the texture registry and the engine in one process, with no window
 * or real plug-in. Lambdas stand in for handlers, pixel sources and the dispatcher, and several
 * record in local variables what reached them. Counters that rise on acquiring and fall on release
 * show that pictures and plug-ins are let go at the right time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/plugin_registrar.h"

using namespace engine;

TEST(Value, KeepsIntegerKindsApartAndLooksUpStringKeys) {
  // The number 1 is stored as three different types, so the checks below would catch a value that
  // was widened or converted on the way in.
  ValueMap map{{Value("a"), Value(int32_t{1})}, {Value("b"), Value(int64_t{1})}, {Value("c"), Value(1.0)},
               {Value("s"), Value("text")}};
  Value value(map);
  ASSERT_TRUE(value.find("a"));
  EXPECT_TRUE(value.find("a")->is<int32_t>());
  EXPECT_TRUE(value.find("b")->is<int64_t>());
  EXPECT_TRUE(value.find("c")->is<double>());
  EXPECT_EQ(value.find("s")->as<std::string>(), "text");
  EXPECT_EQ(value.find("missing"), nullptr);
  EXPECT_EQ(Value(int32_t{3}).find("a"), nullptr);
}

TEST(Messenger, RoutesByChannelAndReportsMissingPlugin) {
  Messenger messenger;
  MethodChannel channel(messenger, "omvia_native");
  EXPECT_EQ(channel.invoke("stats").kind, MethodReply::Kind::MissingPlugin);

  messenger.setHandler("omvia_native", [](const MethodCall& call) {
    if (call.method == "echo") return MethodReply::success(call.arguments);
    if (call.method == "fail") return MethodReply::error("vcam", "broken");
    return MethodReply::notImplemented();
  });
  auto echoed = channel.invoke("echo", Value(int64_t{42}));
  ASSERT_TRUE(echoed.ok());
  EXPECT_EQ(echoed.value.as<int64_t>(), 42);
  auto failed = channel.invoke("fail");
  EXPECT_EQ(failed.kind, MethodReply::Kind::Error);
  EXPECT_EQ(failed.code, "vcam");
  EXPECT_EQ(failed.message, "broken");
  EXPECT_EQ(channel.invoke("other").kind, MethodReply::Kind::NotImplemented);
  // The handler installed above would answer "echo", so MissingPlugin here proves that lookup goes
  // by channel name.
  EXPECT_EQ(MethodChannel(messenger, "elsewhere").invoke("echo").kind, MethodReply::Kind::MissingPlugin);

  messenger.removeHandler("omvia_native");
  EXPECT_EQ(channel.invoke("echo").kind, MethodReply::Kind::MissingPlugin);
}

namespace {
// Counts holds on a 2 by 3 picture of 2 * 3 * 4 = 24 bytes; the pixel callback raises `held` and
// `release` lowers it, so 0 means every hold was returned.
struct HeldPicture {
  std::vector<uint8_t> rgba = std::vector<uint8_t>(2 * 3 * 4, 7);
  PixelBuffer descriptor;
  std::atomic<int> held{0};
  static void release(void* self) { static_cast<HeldPicture*>(self)->held--; }
};
}  // namespace

TEST(TextureRegistry, ReadsHeldPixelsAndReleasesThem) {
  TextureRegistry registry;
  HeldPicture picture;
  bool empty = false;
  const int64_t id = registry.registerTexture([&](size_t, size_t) -> const PixelBuffer* {
    if (empty) return nullptr;
    picture.held++;
    picture.descriptor = {picture.rgba.data(), 2, 3, &HeldPicture::release, &picture};
    return &picture.descriptor;
  });
  EXPECT_GT(id, 0);

  std::vector<int64_t> marked;
  registry.setFrameListener([&](int64_t marked_id) { marked.push_back(marked_id); });
  EXPECT_TRUE(registry.markFrameAvailable(id));
  // An unknown id must neither succeed nor reach the listener, which is why `marked` holds one
  // entry.
  EXPECT_FALSE(registry.markFrameAvailable(id + 100));
  EXPECT_EQ(marked, std::vector<int64_t>{id});

  size_t seenWidth = 0;
  EXPECT_TRUE(registry.readFrame(id, [&](const PixelBuffer& buffer) {
    seenWidth = buffer.width;
    EXPECT_EQ(picture.held.load(), 1);  // still held while read
  }));
  EXPECT_EQ(seenWidth, 2u);
  EXPECT_EQ(picture.held.load(), 0);

  // From here the callback returns null without taking a hold, so the reader must not run.
  empty = true;
  EXPECT_FALSE(registry.readFrame(id, [](const PixelBuffer&) { FAIL(); }));

  bool done = false;
  registry.unregisterTexture(id, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_FALSE(registry.contains(id));
  EXPECT_FALSE(registry.readFrame(id, [](const PixelBuffer&) { FAIL(); }));
}

TEST(Engine, OwnsPluginsUntilShutdownAndSharesOneMessenger) {
  struct Counted : Plugin {
    explicit Counted(int& alive) : alive(alive) { ++alive; }
    ~Counted() override { --alive; }
    int& alive;
  };
  // Declared outside the block because the plug-ins' destructors and the dispatcher write to them,
  // and `alive` is read after the engine is gone.
  int alive = 0;
  std::vector<std::function<void()>> queued;
  {
    Engine engine([&](std::function<void()> task) { queued.push_back(std::move(task)); });
    PluginRegistrar& first = engine.registrarFor("first");
    EXPECT_EQ(&engine.registrarFor("first"), &first);
    EXPECT_EQ(PluginRegistrar::fromRef(first.ref()), &first);
    first.addPlugin(std::make_unique<Counted>(alive));
    engine.registrarFor("second").addPlugin(std::make_unique<Counted>(alive));
    EXPECT_EQ(alive, 2);
    first.messenger().setHandler("x", [](const MethodCall&) { return MethodReply::success(true); });
    EXPECT_TRUE(engine.registrarFor("second").messenger().hasHandler("x"));
    // The dispatcher only stores the task, so one queued entry shows that the registrar passed it
    // on.
    first.postToMainThread([] {});
    EXPECT_EQ(queued.size(), 1u);
  }
  EXPECT_EQ(alive, 0);
}
