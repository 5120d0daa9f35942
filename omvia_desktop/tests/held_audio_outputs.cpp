/*
 * Puts a device provider into GStreamer whose answers a test steers from outside. A probe waits in
 * heldProbe while the listing is held, then turns the current names into devices whose sink is a
 * fakesink. Both sides meet in one Listing for the whole process, guarded by its mutex because
 * probes may run on other threads than the test. That state outlives a HeldAudioOutputs object:
 * its destructor clears the names and the hold, but the count of probes carries on, so compare
 * asked() with an earlier value.
 */
#include "held_audio_outputs.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

// A held listing answers after this long all the same, so that a test whose
// program waits for it fails instead of hanging.
constexpr std::chrono::seconds kLongestHold{10};

// Every field is read and written under the mutex. A change of held to false has to be followed by
// a notification, or waiting probes sleep until their time runs out.
struct Listing {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  int waiting = 0;
  int asked = 0;
  std::vector<std::string> names;
};

// The probe is a plain C callback that gets no HeldAudioOutputs, so it finds the state here.
Listing& listing() {
  static Listing instance;
  return instance;
}

// An output whose sink plays nowhere, in time.
struct HeldOutput {
  GstDevice parent;
};
struct HeldOutputClass {
  GstDeviceClass parent_class;
};
G_DEFINE_TYPE(HeldOutput, held_output, GST_TYPE_DEVICE)

GstElement* heldOutputSink(GstDevice*, const gchar* name) {
  GstElement* sink = gst_element_factory_make("fakesink", name);
  // A fakesink does not follow the clock by default and would swallow sound as fast as it arrives.
  g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

void held_output_class_init(HeldOutputClass* klass) { GST_DEVICE_CLASS(klass)->create_element = heldOutputSink; }
void held_output_init(HeldOutput*) {}

struct HeldProvider {
  GstDeviceProvider parent;
};
struct HeldProviderClass {
  GstDeviceProviderClass parent_class;
};
G_DEFINE_TYPE(HeldProvider, held_provider, GST_TYPE_DEVICE_PROVIDER)

GList* heldProbe(GstDeviceProvider*) {
  std::vector<std::string> names;
  {
    Listing& state = listing();
    std::unique_lock lock(state.mutex);
    ++state.asked;
    ++state.waiting;
    // The wait lets go of the mutex, so list() and release() can get in meanwhile. The names are
    // copied only afterwards: outputs set during a hold show up in the listing that was already
    // waiting. When the time runs out it answers in the same way, though held is still true.
    state.released.wait_for(lock, kLongestHold, [&] { return !state.held; });
    --state.waiting;
    names = state.names;
  }
  GList* devices = nullptr;
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
  for (const std::string& name : names) {
    devices = g_list_append(devices, g_object_new(held_output_get_type(), "display-name", name.c_str(), "device-class",
                                                  "Audio/Sink", "caps", caps, nullptr));
  }
  gst_caps_unref(caps);
  return devices;
}

void held_provider_class_init(HeldProviderClass* klass) {
  GST_DEVICE_PROVIDER_CLASS(klass)->probe = heldProbe;
  gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Held audio outputs", "Sink/Audio",
                                                "Audio outputs listed when the test lets them", "Omvia");
}
void held_provider_init(HeldProvider*) {}

gboolean registerProvider(GstPlugin* plugin) {
  return gst_device_provider_register(plugin, "omviaheldaudio", GST_RANK_PRIMARY, held_provider_get_type());
}

}  // namespace

namespace omvia::app::testing {

HeldAudioOutputs::HeldAudioOutputs() {
  // Runs once in the process and remembers the result, so a refused registration makes later
  // constructors throw as well.
  static const bool registered = [] {
    gst_init(nullptr, nullptr);
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "omviaheldaudio",
                                      "Audio outputs a test holds", registerProvider, "1.0", "LGPL", "omvia", "omvia",
                                      "https://omvia.invalid") == TRUE;
  }();
  if (!registered) throw std::runtime_error("GStreamer refused the held audio output provider");
}

HeldAudioOutputs::~HeldAudioOutputs() {
  // The names go first: a probe woken by release() must find an empty list, not the outputs of the
  // test that is ending.
  list({});
  release();
}

void HeldAudioOutputs::list(std::vector<std::string> names) {
  std::lock_guard lock(listing().mutex);
  listing().names = std::move(names);
}

void HeldAudioOutputs::hold() {
  std::lock_guard lock(listing().mutex);
  listing().held = true;
}

void HeldAudioOutputs::release() {
  std::lock_guard lock(listing().mutex);
  listing().held = false;
  listing().released.notify_all();
}

int HeldAudioOutputs::asked() const {
  std::lock_guard lock(listing().mutex);
  return listing().asked;
}

int HeldAudioOutputs::waiting() const {
  std::lock_guard lock(listing().mutex);
  return listing().waiting;
}

}  // namespace omvia::app::testing
