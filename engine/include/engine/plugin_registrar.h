// What the engine gives a plug-in: its messenger for method channels, the
// texture registrar, a way to run work on the application's main thread, and
// ownership of the plug-in object for the life of the engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "engine/texture_registrar.h"

// Plain-C handle passed to a plug-in's exported registration function.
typedef struct OmviaPluginRegistrar* OmviaPluginRegistrarRef;

namespace engine {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

using Dispatcher = std::function<void(std::function<void()>)>;

class PluginRegistrar {
 public:
  virtual ~PluginRegistrar() = default;
  virtual const std::string& pluginName() const = 0;
  virtual Messenger& messenger() = 0;
  virtual TextureRegistrar& textures() = 0;
  // Queues `task` to run on the main thread; safe from any thread.
  virtual void postToMainThread(std::function<void()> task) = 0;
  // The registrar owns the plug-in until the engine shuts down.
  virtual void addPlugin(std::unique_ptr<Plugin> plugin) = 0;

  OmviaPluginRegistrarRef ref() { return reinterpret_cast<OmviaPluginRegistrarRef>(this); }
  static PluginRegistrar* fromRef(OmviaPluginRegistrarRef ref) { return reinterpret_cast<PluginRegistrar*>(ref); }
};

// The engine: one messenger and texture registry shared by every plug-in, and
// one registrar per plug-in name. Plug-ins are destroyed in reverse order of
// registration when the engine goes away (or on shutdown()).
class Engine {
 public:
  explicit Engine(Dispatcher dispatcher);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  PluginRegistrar& registrarFor(const std::string& pluginName);
  Messenger& messenger() { return messenger_; }
  TextureRegistry& textures() { return textures_; }
  void post(std::function<void()> task) const { dispatcher_(std::move(task)); }
  void shutdown();

 private:
  class Registrar;
  Dispatcher dispatcher_;
  Messenger messenger_;
  TextureRegistry textures_;
  std::vector<std::unique_ptr<Registrar>> registrars_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace engine
