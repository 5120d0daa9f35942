#include <string>

#include "recorder/loopback_source.h"

namespace omvia {
namespace {

// The sound server's own name of an output: PulseAudio devices carry it as
// "internal-name", PipeWire nodes as "node.name".
std::string ServerNameOf(GstDevice* output) {
  std::string name;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(output), "internal-name") != nullptr) {
    gchar* value = nullptr;
    g_object_get(output, "internal-name", &value, nullptr);
    if (value != nullptr) name = value;
    g_free(value);
  }
  if (name.empty()) {
    if (GstStructure* props = gst_device_get_properties(output)) {
      if (const gchar* value = gst_structure_get_string(props, "node.name")) name = value;
      gst_structure_free(props);
    }
  }
  return name;
}

}  // namespace

GstElement* CreateLoopbackSource(GstDevice* output) {
  GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
  if (source == nullptr) return nullptr;
  // Every output has a monitor source named after it; the server resolves
  // "@DEFAULT_MONITOR@" to the default output's.
  const std::string server = output != nullptr ? ServerNameOf(output) : std::string();
  const std::string monitor = server.empty() ? "@DEFAULT_MONITOR@" : server + ".monitor";
  g_object_set(source, "device", monitor.c_str(), "client-name", "Omvia recorder", nullptr);
  return source;
}

}  // namespace omvia
