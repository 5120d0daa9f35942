// A private PulseAudio server for one test, with null sinks whose monitors
// can be listened to. PULSE_SERVER points at it while it lives.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class PrivatePulseServer {
 public:
  // Each entry is a module-null-sink argument list, e.g. "sink_name=a".
  explicit PrivatePulseServer(const std::vector<std::string>& nullSinks);
  ~PrivatePulseServer();
  bool running() const { return running_; }

  // Root mean square of half a second of 16-bit mono samples recorded from
  // the sink's monitor; -1 when nothing could be recorded.
  static double loudness(const std::string& sink);

 private:
  int pid_ = -1;
  std::string runtime_;
  bool running_ = false;
};

}  // namespace test_support
