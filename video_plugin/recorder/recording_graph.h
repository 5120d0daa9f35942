// The GStreamer graph of one recording:
//
//   appsrc (BGRA, time stamps set by the recorder) -> videoconvert -> I420
//     -> queue -> H.264 (x264enc, else openh264enc) -> h264parse -> queue
//     -> mp4mux
//   loopback source -> audioconvert -> audioresample -> 48 kHz stereo float
//     -> appsink (capture) ... sound thread (sound_pump.h) ...
//   appsrc (sound track) -> audioconvert -> AAC (avenc_aac, else voaacenc)
//     -> queue -> mp4mux
//   mp4mux (qtmux for .mov; fragmented) -> filesink
//
// The sound track may run up to a second behind the picture (sound_pump.h):
// the encoded pictures wait for it in the queue before the muxer, so the
// encoder never stops for it.
//
// The MP4 is written in fragments (a moof/mdat pair every fragmentMs): a
// process that dies mid-way leaves a file that plays up to its last complete
// fragment; Stop adds the index and the total duration.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <string>
#include <vector>

#include "pipeline/outputs.h"
#include "recorder/create_recorder.h"

namespace omvia {

// The muxer for the file's extension, letter case ignored: "mp4mux" for .mp4
// and .m4v, "qtmux" for .mov; null for anything else.
const char* ContainerFor(const std::string& path);

// Frames that may wait for the encoder before new ones are dropped instead of
// holding up the frame pipeline: half a second of them (a busy machine may
// starve the encoder that long), within 64 MB, and at least 3; a time-lapse
// queues as many as 64 MB hold.
uint64_t FrameBacklog(const RecordOptions& options);

class RecordingGraph {
 public:
  RecordingGraph() = default;
  ~RecordingGraph();
  RecordingGraph(const RecordingGraph&) = delete;
  RecordingGraph& operator=(const RecordingGraph&) = delete;

  // Builds the graph for `options` (size already even, fps and timelapse at
  // least 1), with the loopback `audioSource` when it is not null (the graph
  // takes it over). False with a message when an element is missing; the
  // graph is then only good for destruction.
  bool Build(const RecordOptions& options, const RecorderTuning& tuning, GstElement* audioSource,
             std::string& message);

  GstElement* Pipeline() const { return pipeline_; }
  GstAppSrc* Video() const { return video_; }
  bool HasAudio() const { return audio_ != nullptr; }
  // Whether `object` is one of the capture's elements (loopback source to
  // its appsink): a failing capture leaves the picture recording.
  bool InCapture(GstObject* object) const;
  // The capture's end and the sound track's start; null without sound.
  GstAppSink* Capture() const { return capture_; }
  GstAppSrc* SoundTrack() const { return soundTrack_; }

  // How much sound of its own the AAC encoder puts before the first sample
  // it is given (its priming), which players play as recorded: the sound
  // goes on the track that much earlier. 0 without sound.
  int64_t SoundPrimingNs() const { return soundPrimingNs_; }

  static constexpr int kSoundRate = 48000;  // interleaved float stereo

 private:
  bool AddVideoBranch(const RecordOptions& options, const RecorderTuning& tuning, GstElement* mux,
                      std::string& message);
  bool AddAudioBranch(GstElement* audioSource, GstElement* mux);

  GstElement* pipeline_ = nullptr;  // owned
  GstAppSrc* video_ = nullptr;      // inside pipeline_
  GstElement* audio_ = nullptr;     // inside pipeline_
  std::vector<GstElement*> captureElements_;  // inside pipeline_
  GstAppSink* capture_ = nullptr;   // inside pipeline_
  GstAppSrc* soundTrack_ = nullptr; // inside pipeline_
  int64_t soundPrimingNs_ = 0;
};

}  // namespace omvia
