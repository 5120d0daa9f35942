// Audio outputs listed by a GStreamer device provider of the test's own, whose
// listing waits while the test holds it: a sound server that does not answer,
// without a sound server. Every device list of the process (the WebRTC
// module's included) asks it; it lists nothing until given outputs.
#pragma once

#include <string>
#include <vector>

namespace omvia::app::testing {

class HeldAudioOutputs {
 public:
  // Registers the provider with GStreamer (once a process).
  HeldAudioOutputs();
  // Lets waiting listings go and lists nothing again.
  ~HeldAudioOutputs();
  HeldAudioOutputs(const HeldAudioOutputs&) = delete;
  HeldAudioOutputs& operator=(const HeldAudioOutputs&) = delete;

  // The display names of the outputs listed from now on; a device's id is
  // its name.
  void list(std::vector<std::string> names);
  // Listings wait from now on until release() (ten seconds at the most).
  void hold();
  void release();
  // How many listings wait now, and how many were asked for in all.
  int waiting() const;
  int asked() const;
};

}  // namespace omvia::app::testing
