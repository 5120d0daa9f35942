/*
 * Checks that the registered factory exists from plugin registration until engine shutdown, that
 * its renderers use the engine's textures, and that only known audio outputs can be chosen. Both
 * tests pass a dispatcher that runs each task at once on the calling thread, so no queue needs
 * pumping.
 */
#include <gtest/gtest.h>

#include "engine/plugin_registrar.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

TEST(WebrtcPluginRegistration, TheEngineOwnsTheFactoryItsRenderersUseTheEngineTextures) {
  engine::Engine engine([](std::function<void()> task) { task(); });
  EXPECT_EQ(omvia_webrtc::registeredFactory(), nullptr);
  WebrtcPluginRegisterWithRegistrar(engine.registrarFor("webrtc_plugin").ref());
  omvia_webrtc::PeerConnectionFactory* factory = omvia_webrtc::registeredFactory();
  ASSERT_NE(factory, nullptr);

  auto renderer = factory->createVideoRenderer();
  EXPECT_TRUE(engine.textures().contains(renderer->textureId()));
  EXPECT_FALSE(engine.textures().readFrame(renderer->textureId(), [](const engine::PixelBuffer&) {}))
      << "no picture before the first frame";
  renderer->dispose();
  EXPECT_EQ(renderer->textureId(), -1);

  engine.shutdown();
  EXPECT_EQ(omvia_webrtc::registeredFactory(), nullptr);
}

TEST(WebrtcPluginRegistration, AudioOutputChoiceRefusesUnknownDevices) {
  engine::TextureRegistry textures;
  omvia_webrtc::PeerConnectionFactory factory([](std::function<void()> task) { task(); }, textures);
  EXPECT_FALSE(factory.selectAudioOutput("no-such-output"));
  // A refused choice leaves the selection as it was, here the empty id of the system default.
  EXPECT_EQ(factory.selectedAudioOutput(), "");
  // On a machine without audio outputs the list may be empty; the checks around the loop still
  // hold then.
  for (const auto& device : factory.audioOutputs()) {
    EXPECT_FALSE(device.deviceId.empty());
    EXPECT_TRUE(factory.selectAudioOutput(device.deviceId));
    EXPECT_EQ(factory.selectedAudioOutput(), device.deviceId);
  }
  EXPECT_TRUE(factory.selectAudioOutput("")) << "the system default is always there";
  EXPECT_EQ(factory.selectedAudioOutput(), "");
}

}  // namespace
