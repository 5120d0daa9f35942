// The system's audio output devices and the one every remote audio track
// plays on. Thread-safe.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_track.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia_webrtc {

class AudioOutputs {
 public:
  std::vector<AudioOutputDevice> list();
  bool select(const std::string& deviceId);
  std::string selected() const;
  // A new sink element for the chosen device: the system default when none is
  // chosen, a silent clock-synchronised sink when the system has no output.
  GstElement* createSink();
  void track(const std::shared_ptr<AudioTrack>& track);

 private:
  struct Probed {
    AudioOutputDevice info;
    GstDevice* device;
  };
  static std::vector<Probed> probe();
  static void release(std::vector<Probed>& devices);

  mutable std::mutex mutex_;
  std::string selectedId_;
  std::vector<std::weak_ptr<AudioTrack>> tracks_;
};

}  // namespace omvia_webrtc
