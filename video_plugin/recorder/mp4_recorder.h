// Records the pipeline's output frames into a fragmented MP4 (see
// recording_graph.h), with the sound of an audio output at normal speed.
//
// Time stamps: at normal speed every frame is stamped with the pipeline
// clock's time it is written, less how much longer or shorter than the
// others it took to arrive and be drawn (picture_lead.h), so the file is as
// long as the recording. Its sound is heard later, when the frame is due
// (the sound waits in the jitter buffer and the output's playback buffer):
// the loopback sound, stamped with the moment it is captured, goes on the
// track that much earlier. With sound the first frame is stamped 0: the
// sound track starts with the recording and the first picture is shown from
// there until the next. A time-lapse keeps every n-th frame, stamps the kept
// frames one frame period apart and has no sound.
//
// Entry points run under the frame pipeline's recorder lock; GStreamer's own
// threads only talk back through the bus, which every entry point reads.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/outputs.h"
#include "recorder/create_recorder.h"
#include "recorder/file_flusher.h"
#include "recorder/picture_lead.h"
#include "recorder/recording_graph.h"
#include "recorder/sound_pump.h"

namespace omvia {

class Mp4Recorder final : public VideoRecorder {
 public:
  explicit Mp4Recorder(RecorderTuning tuning);
  ~Mp4Recorder() override;

  bool Start(const RecordOptions& options, std::string& message) override;
  bool Stop(std::string& message) override;
  void WriteFrame(const Image& frame, FrameDue due) override;
  bool IsRecording() override;
  double RecordedSeconds() const override;
  std::string Failure() const override { return failure_; }
  void SetPlayedLoudnessQuery(OmviaPlayedLoudnessFn query) override { playedLoudness_ = query; }

  // Frames given to the encoder and frames dropped because it was behind.
  int64_t FramesWritten() const { return framesWritten_; }
  int64_t FramesDropped() const { return framesDropped_; }
  bool RecordsSound() const { return graph_ && graph_->HasAudio(); }

 private:
  // Builds and starts the graph; takes `audioSource` over.
  bool Launch(GstElement* audioSource, std::string& message);
  // The end of the stream or an error that spoils the file, within the
  // finishing time limit; null when neither came.
  GstMessage* WaitForEnd();
  // Ends the recording when GStreamer reported an error.
  void CheckForErrors();
  void Fail(const std::string& message);
  // The recording's running time at monotonic time `monotonicNs` (0 = now);
  // 0 for times before the recording's start.
  int64_t RunningTimeAt(int64_t monotonicNs) const;
  GstClockTime FrameDuration() const;
  void Release();

  const RecorderTuning tuning_;
  OmviaPlayedLoudnessFn playedLoudness_ = nullptr;
  RecordOptions options_;
  std::unique_ptr<RecordingGraph> graph_;  // set exactly while recording
  LeadHistory leads_;                      // the pictures' leads, for sound_
  std::unique_ptr<SoundPump> sound_;       // while recording with sound
  std::unique_ptr<FileFlusher> flusher_;   // while recording
  GstBufferPool* pool_ = nullptr;
  std::chrono::steady_clock::time_point startTime_;
  int64_t framesSeen_ = 0;
  int64_t framesWritten_ = 0;
  int64_t framesDropped_ = 0;
  GstClockTime lastTimestamp_ = GST_CLOCK_TIME_NONE;
  PictureLead lead_;
  std::string failure_;
  bool failureReported_ = true;
};

}  // namespace omvia
