// Where captured sound goes on a recording's sound track. The track is one
// unbroken run of samples from the start of the recording; captured blocks
// are placed by their capture time, gaps become silence, overlaps are cut,
// and while the capture delivers nothing (a loopback is silent when nothing
// plays) the track is filled with silence so it keeps pace with the picture.
#pragma once

#include <cstdint>

namespace omvia {

class SoundTimeline {
 public:
  // `rate` samples a second. Gaps and overlaps longer than `tolerance`
  // samples are closed at once, over as many blocks as an overlap takes;
  // shorter ones are the jitter of the capture stamps, so only their running
  // average moves the sound, once it exceeds a third of the tolerance.
  SoundTimeline(int rate, int64_t tolerance) : rate_(rate), tolerance_(tolerance) {}

  struct Placement {
    int64_t silence = 0;  // samples of silence to write before the block
    int64_t skip = 0;     // samples at the block's start already on the track, or from before its start
  };
  // A block of `count` samples captured at `timeNs` (running time; negative
  // when its samples belong before the track's start, which are left out).
  Placement Place(int64_t timeNs, int64_t count);
  // Silence that brings the track up to `nowNs` less `allowanceNs` (time left
  // for a late capture), once the track has fallen more than twice the
  // allowance behind `nowNs`; 0 otherwise.
  int64_t SilenceToCatchUp(int64_t nowNs, int64_t allowanceNs) const;

  void Advance(int64_t samples) { written_ += samples; }
  int64_t Written() const { return written_; }
  int64_t TimeOf(int64_t sample) const;  // ns

 private:
  int64_t SampleAt(int64_t timeNs) const;
  Placement PlaceFromStart(int64_t timeNs, int64_t count);

  const int rate_;
  const int64_t tolerance_;
  int64_t written_ = 0;
  double averageOffset_ = 0;  // samples; positive = the track runs early
  int64_t cutOwed_ = 0;       // samples of an overlap the last block was too short to cut
};

}  // namespace omvia
