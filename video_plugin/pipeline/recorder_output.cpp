/*
 * Puts one lock around the recorder and answers for it when there is none, so callers need no null
 * check and a start, a stop and a frame never overlap.
 */
#include "pipeline/recorder_output.h"

namespace omvia {

RecorderOutput::RecorderOutput(std::unique_ptr<VideoRecorder> recorder) : recorder_(std::move(recorder)) {}

RecorderOutput::~RecorderOutput() {
  std::string ignored;
  // Nobody is left to receive a message, so it is dropped.
  Stop(ignored);
}

bool RecorderOutput::Start(const RecordOptions& options, std::string& message) {
  std::lock_guard guard(lock_);
  if (!recorder_) {
    message = "recording is not available in this build";
    return false;
  }
  return recorder_->Start(options, message);
}

bool RecorderOutput::Stop(std::string& message) {
  std::lock_guard guard(lock_);
  // With no recorder there is nothing to stop: that counts as success and leaves the message
  // untouched.
  return !recorder_ || recorder_->Stop(message);
}

void RecorderOutput::WriteFrame(const Image& frame, FrameDue due) {
  std::lock_guard guard(lock_);
  // Check and write share one lock hold, so no Stop can come between them.
  if (recorder_ && recorder_->IsRecording()) recorder_->WriteFrame(frame, due);
}

void RecorderOutput::SetPlayedLoudnessQuery(OmviaPlayedLoudnessFn query) {
  std::lock_guard guard(lock_);
  if (recorder_) recorder_->SetPlayedLoudnessQuery(query);
}

RecorderStatus RecorderOutput::Status() {
  std::lock_guard guard(lock_);
  RecorderStatus status;
  if (!recorder_) return status;
  status.recording = recorder_->IsRecording();
  status.seconds = status.recording ? recorder_->RecordedSeconds() : 0;
  status.failure = recorder_->Failure();
  return status;
}

}  // namespace omvia
