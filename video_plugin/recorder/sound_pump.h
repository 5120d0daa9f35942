// The recording's sound thread: takes what the loopback captured from the
// capture's appsink and writes it onto the sound track's appsrc at the place
// its capture time says (see capture_stamps.h and sound_timeline.h), filling
// silence while the capture is quiet.
//
// The sound of a picture written at t is heard the picture's lead later: it
// goes on the track at its capture time less the delay the capture adds to
// where the player meant it to be heard (loopback_alignment.h), and less the
// lead of the picture due when it was heard (lead_history.h; the current
// lead, see SetLead, where no picture was).
//
// The capture's delay is found only after some seconds of sound, and in an
// output's first seconds it drifts by tens of milliseconds. Until it has
// settled, captured sound is held back for up to a second and placed by the
// delay found for it by then (the last comparison's, loopback_alignment.h),
// with the lead it was captured with. A receiver killed meanwhile loses that
// second of sound at most.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "pipeline/frame_sink.h"
#include "recorder/capture_stamps.h"
#include "recorder/lead_history.h"
#include "recorder/loopback_alignment.h"
#include "recorder/sound_timeline.h"

namespace omvia {

// Longest time captured sound is held back while the capture's delay is not
// known: the sound track runs that much behind the picture.
inline constexpr int64_t kSoundHoldNs = 1'000'000'000;

class SoundPump {
 public:
  // Interleaved 32-bit float stereo at `rate`; the elements stay owned by
  // `pipeline`. The encoder plays `primingNs` of its own before the first
  // sample it is given, so sound goes on the track that much earlier.
  // `played`: the player's record of its sound (may be null); `leads`: the
  // pictures' leads, kept by the caller for as long as this lives.
  SoundPump(GstElement* pipeline, GstAppSink* capture, GstAppSrc* track, int rate, int64_t primingNs,
            OmviaPlayedLoudnessFn played, const LeadHistory& leads);
  ~SoundPump();
  SoundPump(const SoundPump&) = delete;
  SoundPump& operator=(const SoundPump&) = delete;

  void Start();
  // How long after the pictures written now their sound is heard.
  void SetLead(int64_t leadNs) { leadNs_ = std::max<int64_t>(0, leadNs); }
  // Brings the track up to `endNs` (the end of the picture, in running time;
  // at least the moment of the call): captured sound as it arrives, within a
  // bounded wait, silence for the rest. Joins the thread; nothing is written
  // to the track afterwards.
  void Stop(int64_t endNs);

 private:
  void Run();
  // Waits up to `timeout` for one captured block and keeps it until its
  // capture time is known; false when none came.
  bool Pull(GstClockTime timeout);
  // Holds the kept blocks whose capture time is known at running time
  // `nowNs` and hands them to the delay search.
  void Stamp(int64_t nowNs);
  // Whether captured sound is still held back: the capture's delay may yet
  // change.
  bool Holding() const { return alignment_.Searches() && !captureDelayKnown_; }
  // Places the held blocks captured before running time `untilNs`.
  void PlaceHeld(int64_t untilNs);
  struct Held {
    GstSample* sample;
    int64_t leadNs;  // when it was captured
    int64_t timeNs;  // its capture time (running time)
  };
  // The lead for the sound captured at running time `runningNs`.
  int64_t LeadFor(int64_t runningNs, int64_t fallbackNs) const;
  void Place(const Held& held);
  // Writes `count` samples, silence when `samples` is null.
  void Write(const float* samples, int64_t count);
  // The pipeline's running time.
  int64_t RunningTimeNs() const;
  // Time on the track of the sound captured at running time `runningNs`
  // with the lead `leadNs`.
  int64_t TrackTimeOf(int64_t runningNs, int64_t leadNs) const { return runningNs - leadNs - captureDelayNs_; }
  // The same with the lead of now.
  int64_t TrackTimeOf(int64_t runningNs) const { return TrackTimeOf(runningNs, leadNs_); }

  GstElement* pipeline_;
  GstAppSink* capture_;
  GstAppSrc* track_;
  const int rate_;
  SoundTimeline timeline_;
  LoopbackAlignment alignment_;
  const LeadHistory& leads_;
  int64_t captureDelayNs_ = 0;  // sound thread only
  bool captureDelayKnown_ = false;  // sound thread only
  CaptureStamps stamps_;            // sound thread only
  std::deque<Held> unstamped_;      // sound thread only, in stamps_; timeNs not yet known
  std::deque<Held> held_;           // sound thread only, oldest first
  const int64_t primingNs_;
  std::atomic<int64_t> leadNs_{0};
  std::atomic<int64_t> endNs_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace omvia
