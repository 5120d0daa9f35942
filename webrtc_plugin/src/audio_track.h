// A remote audio track: the decoded sound passes a volume element (muted
// while the track is disabled) into the sink of the chosen output device.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <string>

#include "webrtc_plugin/media_stream.h"

namespace omvia_webrtc {

class AudioTrack final : public MediaStreamTrack {
 public:
  // Takes references to `volume` and `sink`, which are linked in a bin.
  AudioTrack(std::string id, GstElement* volume, GstElement* sink);
  ~AudioTrack() override;
  const std::string& id() const override { return id_; }
  const std::string& kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;

  // Swaps the output sink while the track plays; takes ownership of a floating
  // `sink`.
  void replaceSink(GstElement* sink);

 private:
  static GstPadProbeReturn swapWhenIdle(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  const std::string id_;
  const std::string kind_ = "audio";
  std::atomic<bool> enabled_{true};
  GstElement* volume_;
  std::mutex sinkMutex_;
  GstElement* sink_;
  GstElement* pendingSink_ = nullptr;
};

}  // namespace omvia_webrtc
