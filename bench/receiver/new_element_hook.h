// Benchmarks that look inside the receiver's pipelines (probes on a
// depayloader, a jitter buffer, ...) find those elements as GStreamer makes
// them, through a tracer hook.
#pragma once

#include <gst/gst.h>

namespace omvia_bench {

// Calls `onNew` for every element made in this process from now on, on the
// thread that makes it. A tracer hook cannot be taken back: `onNew` is called
// for as long as the process runs and decides itself whether to act.
void onEveryNewElement(void (*onNew)(GstElement* element));

}  // namespace omvia_bench
