#include "webrtc_plugin/peer_connection_factory.h"

#include <gst/gst.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "factory_shared.h"
#include "gst_peer_connection.h"
#include "media_warm_up.h"
#include "texture_video_renderer.h"

namespace omvia_webrtc {

namespace {

// The DTLS certificate is generated once per process when the first DTLS
// element is made (about a second); doing it at start-up, off the main
// thread, keeps it out of the first answer, as readying the media elements
// keeps their loading out of the first picture. The first factory runs it
// and waits for it when destroyed, so it never runs into the process's exit.
std::thread warmUpOnce() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return {};
  return std::thread([] {
    if (GstElement* dtls = gst_element_factory_make("dtlssrtpdec", nullptr)) {
      gst_object_unref(gst_object_ref_sink(dtls));
    }
    warmUpMediaElements();
  });
}

}  // namespace

std::string_view toString(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::New: return "new";
    case PeerConnectionState::Connecting: return "connecting";
    case PeerConnectionState::Connected: return "connected";
    case PeerConnectionState::Disconnected: return "disconnected";
    case PeerConnectionState::Failed: return "failed";
    case PeerConnectionState::Closed: return "closed";
  }
  return "new";
}

PeerConnectionFactory::PeerConnectionFactory(engine::Dispatcher dispatcher, engine::TextureRegistrar& textures,
                                             std::vector<std::string> iceAddresses)
    : shared_(std::make_shared<Shared>(std::move(dispatcher), textures, std::move(iceAddresses))) {
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "GStreamer does not initialise";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  dtlsWarmUp_ = warmUpOnce();
}

PeerConnectionFactory::~PeerConnectionFactory() {
  if (dtlsWarmUp_.joinable()) dtlsWarmUp_.join();
}

std::shared_ptr<PeerConnection> PeerConnectionFactory::createPeerConnection(const RtcConfiguration& configuration,
                                                                            const Constraints&) {
  if (!configuration.iceServers.empty()) throw std::invalid_argument("only host candidates are supported");
  if (configuration.sdpSemantics != "unified-plan") throw std::invalid_argument("only unified-plan SDP is supported");
  if (configuration.bundlePolicy != "max-bundle") throw std::invalid_argument("only max-bundle is supported");
  if (configuration.rtcpMuxPolicy != "require") throw std::invalid_argument("RTCP multiplexing is always required");
  return GstPeerConnection::create(shared_);
}

std::shared_ptr<VideoRenderer> PeerConnectionFactory::createVideoRenderer() {
  return std::make_shared<TextureVideoRenderer>(shared_);
}

std::vector<AudioOutputDevice> PeerConnectionFactory::audioOutputs() { return shared_->audio.list(); }

bool PeerConnectionFactory::selectAudioOutput(const std::string& deviceId) { return shared_->audio.select(deviceId); }

std::function<std::vector<AudioOutputDevice>()> PeerConnectionFactory::audioOutputLister() const {
  return [shared = shared_] { return shared->audio.list(); };
}

std::function<bool(const std::string&)> PeerConnectionFactory::audioOutputSelector() const {
  return [shared = shared_](const std::string& deviceId) { return shared->audio.select(deviceId); };
}

std::string PeerConnectionFactory::selectedAudioOutput() const { return shared_->audio.selected(); }

}  // namespace omvia_webrtc
