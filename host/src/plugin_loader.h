// Loads the plug-in libraries that sit beside the executable and calls each
// one's registration export with its registrar. A plug-in that is missing or
// fails to load is skipped with one log line: the application then gets the
// channel's "missing plug-in" answer and falls back to its defaults.
#pragma once

#include <QString>
#include <vector>

#include "engine/plugin_registrar.h"

namespace host {

struct PluginEntry {
  QString library;        // base name, e.g. "omvia_native_plugin"
  QString registrarName;  // name of its registrar in the engine
  QString exportName;     // registration function taking OmviaPluginRegistrarRef
};

// The plug-ins, in registration order.
const std::vector<PluginEntry>& knownPlugins();

// Returns the number of plug-ins registered.
int registerPlugins(engine::Engine& engine, const QString& folder, const std::vector<PluginEntry>& plugins);

}  // namespace host
