#include "recorder/loopback_source.h"

namespace omvia {

GstElement* CreateLoopbackSource(GstDevice* output) {
  GstElement* source = gst_element_factory_make("wasapi2src", nullptr);
  if (source == nullptr) return nullptr;
  // Without a device the capture follows the default render endpoint.
  g_object_set(source, "loopback", TRUE, "low-latency", TRUE, nullptr);
  if (output != nullptr) {
    if (GstStructure* props = gst_device_get_properties(output)) {
      if (const gchar* id = gst_structure_get_string(props, "device.id")) g_object_set(source, "device", id, nullptr);
      gst_structure_free(props);
    }
  }
  return source;
}

}  // namespace omvia
