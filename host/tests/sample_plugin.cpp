// A small plug-in library used to check loading and registration.
#include "engine/plugin_registrar.h"

extern "C" __attribute__((visibility("default"))) void SamplePluginRegisterWithRegistrar(OmviaPluginRegistrarRef ref) {
  auto* registrar = engine::PluginRegistrar::fromRef(ref);
  const std::string name = registrar->pluginName();
  registrar->messenger().setHandler("sample", [name](const engine::MethodCall& call) {
    return engine::MethodReply::success(engine::Value(name + ":" + call.method));
  });
}
