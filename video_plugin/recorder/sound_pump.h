// The recording's sound thread: takes what the loopback captured from the
// capture's appsink and writes it onto the sound track's appsrc at the place
// its capture time says (see sound_timeline.h), filling silence while the
// capture is quiet.
//
// The sound of a picture written at t is heard the picture's lead later
// (see SetLead): it goes on the track at its capture time less the lead, and
// less the delay the capture adds to where the player meant it to be heard
// (loopback_alignment.h).
//
// Neither is known at first: the lead rests on guessed due times until the
// sender's reports time the pictures, and the capture's delay is found only
// after some seconds of sound. Until both are known, captured sound is held
// back for up to a second; when it goes on the track, the sound captured
// while the lead was guessed is moved by how far the reports moved the lead
// (picture_lead.h), and all of it by the capture's delay known by then, so
// the sound of the recording's first moments lands where the later answers
// say. A receiver killed meanwhile loses that second of sound at most.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/frame_sink.h"
#include "recorder/loopback_alignment.h"
#include "recorder/sound_timeline.h"

namespace omvia {

// Longest time captured sound is held back while the lead or the capture's
// delay is not known: the sound track runs that much behind the picture.
inline constexpr int64_t kSoundHoldNs = 1'000'000'000;

class SoundPump {
 public:
  // Interleaved 32-bit float stereo at `rate`; the elements stay owned by
  // `pipeline`. The encoder plays `primingNs` of its own before the first
  // sample it is given, so sound goes on the track that much earlier.
  // `played`: the player's record of its sound (may be null).
  SoundPump(GstElement* pipeline, GstAppSink* capture, GstAppSrc* track, int rate, int64_t primingNs,
            OmviaPlayedLoudnessFn played);
  ~SoundPump();
  SoundPump(const SoundPump&) = delete;
  SoundPump& operator=(const SoundPump&) = delete;

  void Start();
  // How long after the pictures written now their sound is heard, whether
  // that rests on guessed due times and, once the sender's reports time
  // them, how much they moved the lead from the guesses'.
  void SetLead(int64_t leadNs, bool guessed, int64_t guessCorrectionNs) {
    std::lock_guard lock(leadMutex_);
    lead_ = {std::max<int64_t>(0, leadNs), guessed};
    guessCorrectionNs_ = guessCorrectionNs;
  }
  // Brings the track up to `endNs` (the end of the picture, in running time;
  // at least the moment of the call): captured sound as it arrives, within a
  // bounded wait, silence for the rest. Joins the thread; nothing is written
  // to the track afterwards.
  void Stop(int64_t endNs);

 private:
  void Run();
  // Waits up to `timeout` for one captured block and holds it; false when
  // none came.
  bool Pull(GstClockTime timeout);
  // Whether captured sound is still held back: the lead or the capture's
  // delay may yet change.
  bool Holding() const;
  // Places the held blocks captured before running time `untilNs`.
  void PlaceHeld(int64_t untilNs);
  struct Lead {
    int64_t ns = 0;
    bool guessed = false;
  };
  struct Held {
    GstSample* sample;
    Lead lead;  // when it was captured
  };
  void Place(const Held& held);
  // Writes `count` samples, silence when `samples` is null.
  void Write(const float* samples, int64_t count);
  // The pipeline's running time.
  int64_t RunningTimeNs() const;
  // Time on the track of the sound captured at running time `runningNs`
  // with the lead `leadNs`.
  int64_t TrackTimeOf(int64_t runningNs, int64_t leadNs) const { return runningNs - leadNs - captureDelayNs_; }
  // The same with the lead of now.
  int64_t TrackTimeOf(int64_t runningNs) const { return TrackTimeOf(runningNs, CurrentLead().ns); }
  Lead CurrentLead() const;
  // The lead to place sound captured with `lead` by: moved by the reports'
  // correction once they replaced the guesses.
  int64_t PlacingLead(Lead lead) const;

  GstElement* pipeline_;
  GstAppSink* capture_;
  GstAppSrc* track_;
  const int rate_;
  SoundTimeline timeline_;
  LoopbackAlignment alignment_;
  int64_t captureDelayNs_ = 0;  // sound thread only
  bool captureDelayKnown_ = false;  // sound thread only
  std::deque<Held> held_;           // sound thread only, oldest first
  const int64_t primingNs_;
  mutable std::mutex leadMutex_;
  Lead lead_;
  int64_t guessCorrectionNs_ = 0;
  std::atomic<int64_t> endNs_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace omvia
