// The recorder hand-off, guarded by the recorder lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "pipeline/outputs.h"

namespace omvia {

class RecorderOutput {
 public:
  explicit RecorderOutput(std::unique_ptr<VideoRecorder> recorder);
  ~RecorderOutput();

  bool Start(const RecordOptions& options, std::string& message);
  void Stop();
  void WriteFrame(const Image& frame);
  // Whether a recording is active and its length so far, read together.
  bool Recording(double& seconds);

 private:
  std::mutex lock_;
  std::unique_ptr<VideoRecorder> recorder_;  // null when no recorder is built in
};

}  // namespace omvia
