// Entry point of the module for the application: peer connections, video
// renderers and the audio output device used by every remote audio track.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin_registrar.h"
#include "engine/texture_registrar.h"
#include "webrtc_plugin/export.h"
#include "webrtc_plugin/peer_connection.h"
#include "webrtc_plugin/video_renderer.h"

namespace omvia_webrtc {

struct AudioOutputDevice {
  std::string deviceId;
  std::string label;
  bool isDefault = false;
};

class OMVIA_WEBRTC_EXPORT PeerConnectionFactory {
 public:
  // `dispatcher` queues work onto the application's main thread; the texture
  // registrar must outlive the factory. ICE gathers on `iceAddresses` only
  // when given, else on every local interface address, loopback included.
  PeerConnectionFactory(engine::Dispatcher dispatcher, engine::TextureRegistrar& textures,
                        std::vector<std::string> iceAddresses = {});
  ~PeerConnectionFactory();
  PeerConnectionFactory(const PeerConnectionFactory&) = delete;
  PeerConnectionFactory& operator=(const PeerConnectionFactory&) = delete;

  // Throws std::invalid_argument for a configuration this module cannot honour
  // (ICE servers, another SDP semantics, bundle or RTCP multiplexing policy).
  std::shared_ptr<PeerConnection> createPeerConnection(const RtcConfiguration& configuration,
                                                       const Constraints& constraints = {});
  std::shared_ptr<VideoRenderer> createVideoRenderer();

  // The system's audio outputs, probed afresh on every call.
  std::vector<AudioOutputDevice> audioOutputs();
  // Plays every remote audio track, present and future, on that device. False
  // for an unknown id (nothing changes). An empty id means the system default.
  bool selectAudioOutput(const std::string& deviceId);
  // The same two calls as callables that keep what they use alive, for a
  // thread that may still wait on the sound server when the factory is gone.
  std::function<std::vector<AudioOutputDevice>()> audioOutputLister() const;
  std::function<bool(const std::string& deviceId)> audioOutputSelector() const;
  std::string selectedAudioOutput() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread dtlsWarmUp_;
};

// The factory of the plug-in registered with the host (null before
// registration and after the engine destroyed the plug-in). Main thread only.
OMVIA_WEBRTC_EXPORT PeerConnectionFactory* registeredFactory();

}  // namespace omvia_webrtc

extern "C" OMVIA_WEBRTC_EXPORT void WebrtcPluginRegisterWithRegistrar(OmviaPluginRegistrarRef registrar);
