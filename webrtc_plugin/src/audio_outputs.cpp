/*
 * Finds the system's audio sinks through a GStreamer device monitor, remembers which one is chosen
 * and builds sink elements for it. Devices are probed afresh for each listing, choice of a named
 * device and new sink, so nothing is cached but the chosen id. Choosing a device also hands a new
 * sink to the registered tracks that are still alive; they are held weakly, so registration does
 * not prolong their life.
 */
#include "audio_outputs.h"

#include <algorithm>

namespace omvia_webrtc {

namespace {

// A stable name for the device: the sink's own internal name where the
// device provider has one, else a property the provider publishes, else the
// label.
std::string deviceIdOf(GstDevice* device) {
  // Each source is tried only while the id is still empty, from the most specific name to the
  // display name. Ids are compared across separate probes, so the same device has to yield the
  // same string each time.
  std::string id;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") != nullptr) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    if (name != nullptr) id = name;
    g_free(name);
  }
  if (id.empty()) {
    if (GstStructure* props = gst_device_get_properties(device)) {
      for (const char* key : {"node.name", "device.name", "alsa.name", "device.api"}) {
        if (const gchar* value = gst_structure_get_string(props, key)) {
          id = value;
          break;
        }
      }
      gst_structure_free(props);
    }
  }
  if (id.empty()) {
    gchar* label = gst_device_get_display_name(device);
    id = label != nullptr ? label : "";
    g_free(label);
  }
  return id;
}

bool isDefault(GstDevice* device) {
  gboolean result = FALSE;
  if (GstStructure* props = gst_device_get_properties(device)) {
    // The result stays FALSE when the provider publishes no such property.
    gst_structure_get_boolean(props, "is-default", &result);
    gst_structure_free(props);
  }
  return result;
}

}  // namespace

std::vector<AudioOutputs::Probed> AudioOutputs::probe() {
  std::vector<Probed> result;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  // The list hands over one reference per device: it moves into the result, or is dropped here for
  // a repeated id, where the first device wins. The caller gives the kept ones back through
  // release().
  for (GList* it = devices; it != nullptr; it = it->next) {
    auto* device = GST_DEVICE(it->data);
    gchar* label = gst_device_get_display_name(device);
    AudioOutputDevice info{deviceIdOf(device), label != nullptr ? label : "", isDefault(device)};
    g_free(label);
    bool duplicate = std::any_of(result.begin(), result.end(), [&](const Probed& p) { return p.info.deviceId == info.deviceId; });
    if (duplicate) {
      gst_object_unref(device);
    } else {
      result.push_back({std::move(info), device});
    }
  }
  g_list_free(devices);
  gst_object_unref(monitor);
  return result;
}

void AudioOutputs::release(std::vector<Probed>& devices) {
  for (auto& probed : devices) gst_object_unref(probed.device);
  devices.clear();
}

std::vector<AudioOutputDevice> AudioOutputs::list() {
  auto devices = probe();
  std::vector<AudioOutputDevice> result;
  for (auto& probed : devices) result.push_back(probed.info);
  release(devices);
  return result;
}

bool AudioOutputs::select(const std::string& deviceId) {
  // An empty id means the system default and needs no probe. An unknown id returns false before
  // the current choice or a track is touched.
  if (!deviceId.empty()) {
    auto devices = probe();
    bool known = std::any_of(devices.begin(), devices.end(), [&](const Probed& p) { return p.info.deviceId == deviceId; });
    release(devices);
    if (!known) return false;
  }
  // Strong references are gathered under the lock and used after it is released: createSink()
  // calls selected(), which locks the same non-recursive mutex and would deadlock.
  std::vector<std::shared_ptr<AudioTrack>> live;
  {
    std::lock_guard lock(mutex_);
    selectedId_ = deviceId;
    std::erase_if(tracks_, [](const std::weak_ptr<AudioTrack>& t) { return t.expired(); });
    for (auto& weak : tracks_) {
      if (auto t = weak.lock()) live.push_back(std::move(t));
    }
  }
  for (auto& t : live) t->replaceSink(createSink());
  return true;
}

std::string AudioOutputs::selected() const {
  std::lock_guard lock(mutex_);
  return selectedId_;
}

GstElement* AudioOutputs::createSink() {
  std::string wanted = selected();
  auto devices = probe();
  // Points into devices, so the element has to be made before release() empties the vector.
  const Probed* chosen = nullptr;
  for (auto& probed : devices) {
    bool match = wanted.empty() ? probed.info.isDefault : probed.info.deviceId == wanted;
    if (match) chosen = &probed;
  }
  // Only the default choice falls back to the first device. A chosen device that has since
  // disappeared leads to the silent sink below.
  if (chosen == nullptr && wanted.empty() && !devices.empty()) chosen = &devices.front();
  GstElement* sink = chosen != nullptr ? gst_device_create_element(chosen->device, nullptr) : nullptr;
  release(devices);
  // The sink follows the pipeline's system clock; corrected in steps of at
  // most 10 ms instead of 40 the sound stays within 10 ms of the moment its
  // picture is due (presentation_time.h).
  if (sink != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "drift-tolerance") != nullptr) {
    // The property is a 64-bit count of microseconds; through variadic arguments a plain int would
    // have the wrong width.
    g_object_set(sink, "drift-tolerance", G_GINT64_CONSTANT(10000), nullptr);
  }
  if (sink == nullptr) {
    sink = gst_element_factory_make("fakesink", nullptr);
    // Without sync a fakesink consumes buffers as fast as they come instead of at the clock's
    // pace.
    g_object_set(sink, "sync", TRUE, nullptr);
  }
  return sink;
}

void AudioOutputs::track(const std::shared_ptr<AudioTrack>& track) {
  std::lock_guard lock(mutex_);
  tracks_.push_back(track);
}

}  // namespace omvia_webrtc
