// The plug-in under test: loaded through its real registration export into a
// real engine, with a stand-in WebRTC module that exports the frame-sink hook
// under the real module's file name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/plugin_registrar.h"

namespace plugin_testing {

using engine::MethodReply;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

using RegisterFn = void (*)(OmviaPluginRegistrarRef);
using DeliverFn = bool (*)(int64_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
using SinkCountFn = int (*)();

// Checks the condition about every 2 ms against the steady clock, so changes to the wall clock
// don't move the deadline. The last check after the loop counts a condition that came true during
// the final sleep, and gives a zero limit one try.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// The buffer starts as 0x55 and only w * 4 bytes of each row are painted, so padding shows up if
// it is read as pixels. With w 2 and stride 12, bytes 8 to 11 of each row stay 0x55. The stride is
// in bytes and must be at least w * 4.
inline std::vector<uint8_t> SolidBgra(int32_t w, int32_t h, int32_t stride, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * h, 0x55);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = frame.data() + static_cast<size_t>(y) * stride + x * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  return frame;
}

// Rows are tightly packed here, and the colour arguments come as r, g, b, the reverse of
// SolidBgra.
inline engine::Bytes SolidRgba(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  engine::Bytes bytes(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) bytes[i] = r, bytes[i + 1] = g, bytes[i + 2] = b, bytes[i + 3] = 255;
  return bytes;
}

// The static handle opens the library once per process and keeps it loaded, so later calls only
// look the symbol up again. Null means that either the library or the export was not found.
inline RegisterFn LoadPlugin() {
  static void* library = dlopen(OMVIA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  return reinterpret_cast<RegisterFn>(dlsym(library, "OmviaNativePluginCApiRegisterWithRegistrar"));
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFn registerPlugin = LoadPlugin();
    ASSERT_NE(registerPlugin, nullptr) << dlerror();
    // Tasks handed to this runner run at once on the thread that posts them, so tests have no
    // event loop to pump.
    engine_ = std::make_unique<engine::Engine>([](std::function<void()> task) { task(); });
    registerPlugin(engine_->registrarFor("OmviaNativePluginCApi").ref());
    channel_ = std::make_unique<engine::MethodChannel>(engine_->messenger(), "omvia_native");
  }

  MethodReply Call(const std::string& method, Value args = ValueMap{}) { return channel_->invoke(method, args); }

  // The reference points into the reply, so it must not outlive it; passing a temporary reply is
  // fine within one full expression. A missing key gives a shared empty value instead of a crash.
  static const Value& Key(const MethodReply& reply, const char* key) {
    static const Value kNone;
    const Value* v = reply.value.find(key);
    return v ? *v : kNone;
  }

  // Reads the preview texture; false while it has no picture.
  bool ReadPreview(int64_t id, size_t& w, size_t& h, uint8_t rgba[4], size_t x = 0, size_t y = 0) {
    return engine_->textures().readFrame(id, [&](const engine::PixelBuffer& p) {
      w = p.width;
      h = p.height;
      // The offset assumes rows of exactly width * 4 bytes, and x and y must lie inside the
      // picture.
      std::copy_n(p.buffer + (y * p.width + x) * 4, 4, rgba);
    });
  }

  // Declared before the channel built on its messenger, so the channel is destroyed first.
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<engine::MethodChannel> channel_;
};

class PluginWithHookTest : public PluginTest {
 protected:
  // The hook has to be loaded before the base SetUp registers the plug-in. A failed assertion
  // returns before that registration.
  void SetUp() override {
    static void* hook = dlopen(OMVIA_TEST_HOOK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(hook, nullptr) << dlerror();
    deliver_ = reinterpret_cast<DeliverFn>(dlsym(hook, "OmviaTestHookDeliver"));
    sinkCount_ = reinterpret_cast<SinkCountFn>(dlsym(hook, "OmviaTestHookSinkCount"));
    ASSERT_TRUE(deliver_ && sinkCount_);
    PluginTest::SetUp();
  }

  bool Attach(int64_t id) { return Call("attachSource", ValueMap{{"textureId", id}}).value == Value(true); }

  // Configures a small output, attaches `id` and creates the preview texture.
  int64_t StartPreview(int64_t id, int32_t w = 128, int32_t h = 64) {
    Call("configure", ValueMap{{"width", w}, {"height", h}, {"fit", "stretch"}});
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(Attach(id));
    return Call("createPreviewTexture").value.as<int64_t>();
  }

  // Needs an exact colour match with full alpha. It is false while there is no picture yet, so it
  // can be polled with WaitUntil.
  bool PreviewShows(int64_t texture, uint8_t r, uint8_t g, uint8_t b, size_t x = 0, size_t y = 0) {
    size_t w = 0, h = 0;
    uint8_t px[4] = {};
    return ReadPreview(texture, w, h, px, x, y) && px[0] == r && px[1] == g && px[2] == b && px[3] == 255;
  }

  DeliverFn deliver_ = nullptr;
  SinkCountFn sinkCount_ = nullptr;
};

}  // namespace plugin_testing
