// The recording's sound thread: takes what the loopback captured from the
// capture's appsink and writes it onto the sound track's appsrc at the place
// its capture time says (see sound_timeline.h), filling silence while the
// capture is quiet.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <thread>
#include <vector>

#include "recorder/sound_timeline.h"

namespace omvia {

class SoundPump {
 public:
  // Interleaved 32-bit float stereo at `rate`; the elements stay owned by
  // `pipeline`. Sound captured at t goes on the track at t - `delayNs` (the
  // time it took to be played), never before the track's start.
  SoundPump(GstElement* pipeline, GstAppSink* capture, GstAppSrc* track, int rate, int64_t delayNs);
  ~SoundPump();
  SoundPump(const SoundPump&) = delete;
  SoundPump& operator=(const SoundPump&) = delete;

  void Start();
  // Brings the track up to now, joins the thread; nothing is written to the
  // track afterwards.
  void Stop();

 private:
  void Run();
  void Take(GstSample* sample);
  // Writes `count` samples, silence when `samples` is null.
  void Write(const float* samples, int64_t count);
  int64_t RunningTimeNs() const;

  GstElement* pipeline_;
  GstAppSink* capture_;
  GstAppSrc* track_;
  SoundTimeline timeline_;
  const int64_t delayNs_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace omvia
