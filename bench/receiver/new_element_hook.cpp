/*
 * Fans GStreamer's element-new tracer hook out to a list of plain callbacks. The first
 * registration makes the one tracer and hooks it up; later ones just add to the mutex-guarded
 * list.
 */
#include "new_element_hook.h"

#include <gst/gsttracer.h>

#include <mutex>
#include <vector>

namespace {

std::mutex callbacksMutex;
std::vector<void (*)(GstElement*)> callbacks;

void onElementNew(GstTracer*, GstClockTime, GstElement* element) {
  // Callbacks run from a copy, outside the lock: one that makes an element re-enters this function
  // and would otherwise block on a mutex its own thread holds.
  std::vector<void (*)(GstElement*)> current;
  {
    std::lock_guard lock(callbacksMutex);
    current = callbacks;
  }
  for (auto* callback : current) callback(element);
}

struct NewElementTracer {
  GstTracer parent;
};
struct NewElementTracerClass {
  GstTracerClass parent;
};
G_DEFINE_TYPE(NewElementTracer, new_element_tracer, GST_TYPE_TRACER)
void new_element_tracer_class_init(NewElementTracerClass*) {}
void new_element_tracer_init(NewElementTracer*) {}

}  // namespace

namespace omvia_bench {

void onEveryNewElement(void (*onNew)(GstElement* element)) {
  gst_init(nullptr, nullptr);
  static GstTracer* tracer = [] {
    auto* created = static_cast<GstTracer*>(g_object_new(new_element_tracer_get_type(), nullptr));
    gst_tracing_register_hook(created, "element-new", G_CALLBACK(onElementNew));
    return created;
  }();
  (void)tracer;  // lives as long as the process
  std::lock_guard lock(callbacksMutex);
  callbacks.push_back(onNew);
}

}  // namespace omvia_bench
