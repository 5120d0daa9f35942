// The recording's sound thread: takes what the loopback captured from the
// capture's appsink and writes it onto the sound track's appsrc at the place
// its capture time says (see sound_timeline.h), filling silence while the
// capture is quiet.
//
// The track begins at the recording's origin (the moment its first picture
// is due); sound captured before it is left out, and until the origin is
// known the capture waits in its appsink.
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
  // `pipeline`. The encoder plays `primingNs` of its own before the first
  // sample it is given, so sound goes on the track that much earlier.
  SoundPump(GstElement* pipeline, GstAppSink* capture, GstAppSrc* track, int rate, int64_t primingNs);
  ~SoundPump();
  SoundPump(const SoundPump&) = delete;
  SoundPump& operator=(const SoundPump&) = delete;

  // Starts the thread; the track's time 0 (the file's) is the pipeline's
  // running time `originNs`.
  void Start(int64_t originNs);
  bool Started() const { return thread_.joinable(); }
  // Brings the track up to `endNs` (the end of the picture, in running time;
  // at least the moment of the call): captured sound as it arrives, within a
  // bounded wait, silence for the rest. Joins the thread; nothing is written
  // to the track afterwards.
  void Stop(int64_t endNs);

 private:
  void Run();
  // Waits up to `timeout` for one captured block and places it; false when
  // none came.
  bool Pull(GstClockTime timeout);
  void Take(GstSample* sample);
  // Writes `count` samples, silence when `samples` is null.
  void Write(const float* samples, int64_t count);
  // The pipeline's running time.
  int64_t RunningTimeNs() const;
  // Time on the track for running time `runningNs`.
  int64_t TrackTimeOf(int64_t runningNs) const { return runningNs - originNs_; }

  GstElement* pipeline_;
  GstAppSink* capture_;
  GstAppSrc* track_;
  SoundTimeline timeline_;
  const int64_t primingNs_;
  int64_t originNs_ = 0;
  std::atomic<int64_t> endNs_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace omvia
