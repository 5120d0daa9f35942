/*
 * Matches a wanted name against the display names of the audio sinks GStreamer lists, lowering
 * both sides first so a plain substring search ignores case.
 */
#include "recorder/output_device.h"

namespace omvia {

std::string LowerCase(const std::string& text) {
  gchar* lowered = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = lowered ? lowered : text;
  g_free(lowered);
  return result;
}

GstDevice* FindOutputDevice(const std::string& name) {
  if (name.empty()) return nullptr;
  const std::string wanted = LowerCase(name);
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  // The monitor is never started, so this call probes the devices once.
  GList* devices = gst_device_monitor_get_devices(monitor);
  GstDevice* found = nullptr;
  for (GList* it = devices; it != nullptr && found == nullptr; it = it->next) {
    gchar* label = gst_device_get_display_name(GST_DEVICE(it->data));
    if (label != nullptr && LowerCase(label).find(wanted) != std::string::npos) {
      // This extra reference keeps the match alive when the list drops its own below.
      found = GST_DEVICE(gst_object_ref(it->data));
    }
    g_free(label);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return found;
}

}  // namespace omvia
