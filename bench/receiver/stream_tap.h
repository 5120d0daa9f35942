// Records what the first phone's H.264 depayloader in this process hands to
// its decoder, into a Matroska file: the exact stream a bare decode is then
// compared with. It watches every element this process creates (a GStreamer
// tracer hook), so the receiver's code stays as it is; the hook makes every
// pad push a little dearer, so it belongs in a process that only records.
#pragma once

#include <string>

namespace omvia_bench {

class StreamTap {
 public:
  // Starts watching; `file` is written from the first key frame after arm().
  explicit StreamTap(std::string file);
  ~StreamTap();
  StreamTap(const StreamTap&) = delete;
  StreamTap& operator=(const StreamTap&) = delete;

  // From now on, the next key frame starts the recording.
  void arm();
  // Ends the file; an error message, or empty when a playable file was written.
  std::string finish();
  int frames() const;

  struct State;

 private:
  State* state_;
};

}  // namespace omvia_bench
