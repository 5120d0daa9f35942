/*
 * Gives each plug-in name one registrar that forwards to the engine's shared messenger, textures,
 * dispatcher and plug-in list.
 */
#include "engine/plugin_registrar.h"

namespace engine {

class Engine::Registrar final : public PluginRegistrar {
 public:
  Registrar(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
  const std::string& pluginName() const override { return name_; }
  Messenger& messenger() override { return engine_.messenger_; }
  TextureRegistrar& textures() override { return engine_.textures_; }
  void postToMainThread(std::function<void()> task) override { engine_.post(std::move(task)); }
  void addPlugin(std::unique_ptr<Plugin> plugin) override { engine_.plugins_.push_back(std::move(plugin)); }

 private:
  Engine& engine_;
  std::string name_;
};

Engine::Engine(Dispatcher dispatcher) : dispatcher_(std::move(dispatcher)) {}

Engine::~Engine() { shutdown(); }

PluginRegistrar& Engine::registrarFor(const std::string& pluginName) {
  for (auto& registrar : registrars_)
    if (registrar->pluginName() == pluginName) return *registrar;
  // Held by unique_ptr, so references handed out earlier survive vector growth.
  registrars_.push_back(std::make_unique<Registrar>(*this, pluginName));
  return *registrars_.back();
}

// Popping from the back destroys B before A when A was added first. The destructor calls this
// while the messenger and textures still exist for plug-in destructors to use.
void Engine::shutdown() {
  while (!plugins_.empty()) plugins_.pop_back();
}

}  // namespace engine
