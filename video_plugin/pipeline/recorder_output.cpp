#include "pipeline/recorder_output.h"

namespace omvia {

RecorderOutput::RecorderOutput(std::unique_ptr<VideoRecorder> recorder) : recorder_(std::move(recorder)) {}

RecorderOutput::~RecorderOutput() { Stop(); }

bool RecorderOutput::Start(const RecordOptions& options, std::string& message) {
  std::lock_guard guard(lock_);
  if (!recorder_) {
    message = "recording is not available in this build";
    return false;
  }
  return recorder_->Start(options, message);
}

void RecorderOutput::Stop() {
  std::lock_guard guard(lock_);
  if (recorder_) recorder_->Stop();
}

void RecorderOutput::WriteFrame(const Image& frame) {
  std::lock_guard guard(lock_);
  if (recorder_ && recorder_->IsRecording()) recorder_->WriteFrame(frame);
}

bool RecorderOutput::Recording(double& seconds) {
  std::lock_guard guard(lock_);
  const bool active = recorder_ && recorder_->IsRecording();
  seconds = active ? recorder_->RecordedSeconds() : 0;
  return active;
}

}  // namespace omvia
