#include "plugin_loader.h"

#include <QDir>
#include <QLibrary>

namespace host {

const std::vector<PluginEntry>& knownPlugins() {
  // The WebRTC module comes before the native plug-in, which finds the
  // WebRTC module's frame-sink hook among the loaded modules.
  static const std::vector<PluginEntry> plugins{
      {"webrtc_plugin", "WebrtcPlugin", "WebrtcPluginRegisterWithRegistrar"},
      {"omvia_native_plugin", "OmviaNativePluginCApi", "OmviaNativePluginCApiRegisterWithRegistrar"},
  };
  return plugins;
}

int registerPlugins(engine::Engine& engine, const QString& folder, const std::vector<PluginEntry>& plugins) {
  using RegisterFunction = void (*)(OmviaPluginRegistrarRef);
  int registered = 0;
  for (const PluginEntry& plugin : plugins) {
    // Loaded libraries stay loaded for the life of the process: the plug-in
    // objects they create are destroyed by the engine at shutdown.
    auto* library = new QLibrary(QDir(folder).filePath(plugin.library));
    library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!library->load()) {
      qInfo("omvia: plug-in %s not loaded: %s", qPrintable(plugin.library), qPrintable(library->errorString()));
      delete library;
      continue;
    }
    auto entry = reinterpret_cast<RegisterFunction>(library->resolve(plugin.exportName.toLatin1().constData()));
    if (!entry) {
      qWarning("omvia: plug-in %s has no %s", qPrintable(plugin.library), qPrintable(plugin.exportName));
      continue;
    }
    entry(engine.registrarFor(plugin.registrarName.toStdString()).ref());
    ++registered;
  }
  return registered;
}

}  // namespace host
