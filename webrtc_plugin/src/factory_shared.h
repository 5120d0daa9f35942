// What the factory shares with the peer connections and renderers it made.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>
#include <vector>

#include "audio_outputs.h"
#include "engine/plugin_registrar.h"
#include "engine/texture_registrar.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia_webrtc {

// Peer connections hold this through a shared_ptr and report their results through `dispatcher`;
// with `iceAddresses` empty they list the machine's local addresses themselves. `textures` is a
// plain reference, so the registrar has to outlive its use here.
struct PeerConnectionFactory::Shared {
  Shared(engine::Dispatcher d, engine::TextureRegistrar& t, std::vector<std::string> addresses)
      : dispatcher(std::move(d)), textures(t), iceAddresses(std::move(addresses)) {}
  engine::Dispatcher dispatcher;
  engine::TextureRegistrar& textures;
  const std::vector<std::string> iceAddresses;
  AudioOutputs audio;
};

using FactoryShared = PeerConnectionFactory::Shared;

}  // namespace omvia_webrtc
