// The pipeline's output hand-off points. The pipeline owns one virtual camera
// client and one recorder through these interfaces and calls them only under
// its own virtual camera lock and recorder lock respectively, so an
// implementation needs no locking of its own for these calls (a recorder with
// an audio thread still guards what that thread shares).
//
// Without an implementation installed the pipeline behaves as if the camera
// library were missing and no recording can be started. The plug-in picks up
// the implementations built into it as described in plugin/builtin_parts.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/image.h"
#include "pipeline/frame_due.h"
#include "pipeline/frame_sink.h"

namespace omvia {

// Windows status for "module not found", returned by Register when the
// library cannot be loaded.
inline constexpr int32_t kModuleNotFoundStatus = static_cast<int32_t>(0x8007007EU);

// The camera is created at the output size rounded down to multiples of 4.
inline constexpr int32_t CameraSideFor(int32_t outputSide) { return outputSide > 0 ? outputSide & ~3 : outputSide; }

// Client of the "Omvia Camera" library: loads it, registers the device,
// creates one camera instance at the output size and sends frames to it.
class VirtualCamera {
 public:
  virtual ~VirtualCamera() = default;

  // Loads the library beside the program when not loaded yet; retried at every
  // call while it is missing. True when loaded with all its exports.
  virtual bool EnsureLoaded() = 0;
  // EnsureLoaded and the library's own "is registered" answer.
  virtual bool IsRegistered() = 0;
  // The library's register (install = true) or unregister status code;
  // kModuleNotFoundStatus when the library cannot be loaded.
  virtual int32_t Register(bool install) = 0;
  // Creates the camera at width x height rounded down to multiples of 4; keeps
  // an existing camera of exactly that size. False when the library is missing
  // or the camera cannot be created.
  virtual bool Start(int32_t width, int32_t height) = 0;
  // Deletes the camera instance, if any.
  virtual void Stop() = 0;
  // Sends one output frame; frames whose size differs from the camera's are skipped.
  virtual void SendFrame(const Image& frame) = 0;
  // A camera instance exists and an application is reading it.
  virtual bool IsConnected() = 0;

  // A camera instance exists.
  virtual bool HasCamera() const = 0;
  // Size the instance was created with; 0 x 0 when there is none.
  virtual int32_t CameraWidth() const = 0;
  virtual int32_t CameraHeight() const = 0;
  // Full path tried for the library, UTF-8; empty before the first load attempt.
  virtual std::string LibraryPath() const = 0;
};

struct RecordOptions {
  std::string path;  // UTF-8
  int32_t width = 1280;
  int32_t height = 720;
  int32_t fps = 30;
  int32_t bitrateKbps = 8000;
  bool audio = true;
  std::string audioDevice;  // part of an output device's name; empty = default output
  int32_t timelapse = 1;
};

// Writes output frames (BGRA, the configured size) into a video file.
//
// How a failure reaches the caller:
//  - the file cannot be created or the encoder cannot start: Start is false
//    with the message, and nothing stays open;
//  - a write fails while recording (disk full, file size limit, the device
//    went away): the recording ends by itself; IsRecording turns false and
//    Failure() says why, so the one-second "stats" poll sees "recording"
//    false with a non-empty "recordError";
//  - the file cannot be finished, or the recording had failed before: Stop is
//    false with the message (the "stopRecording" call answers error "record").
// A file whose recording failed still plays up to its last complete part but
// is never reported as a success.
class VideoRecorder {
 public:
  virtual ~VideoRecorder() = default;

  // Stops a running recording first (its failure, if any, is dropped), then
  // starts one. On failure `message` says which step failed and nothing stays open.
  virtual bool Start(const RecordOptions& options, std::string& message) = 0;
  // Finalizes the file. False with `message` when the recording since the last
  // Start failed, while recording or while finishing; each failure is reported
  // by one Stop only. True when idle with nothing to report.
  virtual bool Stop(std::string& message) = 0;
  // Offers one published frame whose picture is due at `due` (0 = now):
  // when the sound captured with it is played, the moment its picture is
  // stamped with so it stays in step with that sound. Frames of another size
  // than the recording's are skipped.
  virtual void WriteFrame(const Image& frame, FrameDue due) = 0;
  // A recording is in progress (false once it has failed).
  virtual bool IsRecording() = 0;
  // Seconds recorded so far (length of the produced video for a time-lapse); 0 when idle.
  virtual double RecordedSeconds() const = 0;
  // Why the last recording failed, empty when it did not; cleared by Start.
  virtual std::string Failure() const = 0;
  // Where the sound of the pictures is meant to be heard (null: unknown);
  // a recorder that captures the output back aligns that sound with it.
  // Takes effect from the next Start.
  virtual void SetPlayedLoudnessQuery(OmviaPlayedLoudnessFn) {}
};

}  // namespace omvia
