// The recorder hand-off, guarded by the recorder lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "pipeline/outputs.h"

namespace omvia {

struct RecorderStatus {
  bool recording = false;
  double seconds = 0;   // length so far, 0 when idle
  std::string failure;  // why the last recording failed, empty when it did not
};

class RecorderOutput {
 public:
  explicit RecorderOutput(std::unique_ptr<VideoRecorder> recorder);
  ~RecorderOutput();

  bool Start(const RecordOptions& options, std::string& message);
  // False with the message when the recording failed (see VideoRecorder::Stop).
  bool Stop(std::string& message);
  void WriteFrame(const Image& frame, FrameDue due);
  // See VideoRecorder::SetPlayedLoudnessQuery.
  void SetPlayedLoudnessQuery(OmviaPlayedLoudnessFn query);
  // Whether a recording is active, its length so far and its failure, read together.
  RecorderStatus Status();

 private:
  std::mutex lock_;
  std::unique_ptr<VideoRecorder> recorder_;  // null when no recorder is built in
};

}  // namespace omvia
