// Registration with the host's engine: the plug-in object owns the factory
// for as long as the engine keeps the plug-in.
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia_webrtc {

namespace {

PeerConnectionFactory* gFactory = nullptr;

class WebrtcPlugin final : public engine::Plugin {
 public:
  explicit WebrtcPlugin(engine::PluginRegistrar& registrar)
      : factory_([&registrar](std::function<void()> task) { registrar.postToMainThread(std::move(task)); },
                 registrar.textures()) {
    gFactory = &factory_;
  }
  ~WebrtcPlugin() override {
    if (gFactory == &factory_) gFactory = nullptr;
  }

 private:
  PeerConnectionFactory factory_;
};

}  // namespace

PeerConnectionFactory* registeredFactory() { return gFactory; }

}  // namespace omvia_webrtc

extern "C" void WebrtcPluginRegisterWithRegistrar(OmviaPluginRegistrarRef ref) {
  engine::PluginRegistrar* registrar = engine::PluginRegistrar::fromRef(ref);
  if (registrar == nullptr) return;
  registrar->addPlugin(std::make_unique<omvia_webrtc::WebrtcPlugin>(*registrar));
}
