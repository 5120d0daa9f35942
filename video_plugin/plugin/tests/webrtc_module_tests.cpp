// The plug-in finds the frame-sink hook of the real WebRTC module once the
// module is loaded, as the host loads it: from its own file, before the
// native plug-in registers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/plugin_registrar.h"

namespace {

using engine::MethodReply;
using engine::Value;
using engine::ValueMap;

TEST(WebrtcModule, HookOfTheLoadedModuleIsResolvedAndUsed) {
  void* webrtc = dlopen(OMVIA_WEBRTC_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(webrtc, nullptr) << dlerror();
  void* plugin = dlopen(OMVIA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto registerPlugin =
      reinterpret_cast<void (*)(OmviaPluginRegistrarRef)>(dlsym(plugin, "OmviaNativePluginCApiRegisterWithRegistrar"));
  ASSERT_NE(registerPlugin, nullptr);

  engine::Engine engine([](std::function<void()> task) { task(); });
  registerPlugin(engine.registrarFor("OmviaNativePluginCApi").ref());
  engine::MethodChannel channel(engine.messenger(), "omvia_native");

  const MethodReply stats = channel.invoke("stats");
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(*stats.value.find("frameTap"), Value(true));
  EXPECT_EQ(channel.invoke("attachSource", ValueMap{{"textureId", int64_t{5}}}).value, Value(true));
  EXPECT_TRUE(channel.invoke("detachSource", ValueMap{{"textureId", int64_t{5}}}).ok());
  engine.shutdown();
}

}  // namespace
