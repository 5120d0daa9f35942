// The frame pipeline: keeps the latest frame of every attached video track,
// and on one worker thread turns the active track's frames into output frames
// that go to the virtual camera, the recorder, the preview and the snapshot
// store. While the active track stalls its last frame is re-rendered about
// five times a second; with no video and a running camera a placeholder is
// published instead.
//
// Locks (each taken alone): sources, configuration, wake, images, segmenter,
// virtual camera, recorder, preview, snapshot, stats, plus one per source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/camera_output.h"
#include "pipeline/frame_processor.h"
#include "pipeline/frame_sink.h"
#include "pipeline/image_store.h"
#include "pipeline/outputs.h"
#include "pipeline/pipeline_config.h"
#include "pipeline/publisher.h"
#include "pipeline/recorder_output.h"
#include "pipeline/segmenter_slot.h"
#include "pipeline/source.h"

namespace omvia {

using SegmenterLoader = std::function<std::unique_ptr<Segmenter>(const std::string& path, std::string& message)>;

// What the pipeline hands frames to and how it loads models; any part may be
// left empty (no camera library, no recorder, no model loader).
struct PipelineParts {
  std::unique_ptr<VirtualCamera> camera;
  std::unique_ptr<VideoRecorder> recorder;
  SegmenterLoader loadSegmenter;
};

// The worker's time limits in milliseconds; tests shorten them.
struct PipelineTimings {
  int64_t wakeMs = 200;               // longest wait for a new frame
  int64_t stallRepeatMs = 180;        // re-render the last frame after this much silence
  int64_t placeholderDelayMs = 1500;  // with no video, publish the placeholder after this
  int64_t placeholderRepeatMs = 200;  // and then this often
  int64_t inFpsTimeoutMs = 1500;      // a source silent this long reports 0 fps
};

struct StatsSnapshot {
  double inFps = 0;
  double outFps = 0;
  double processMs = 0;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  bool vcamRunning = false;
  bool vcamConnected = false;
  bool recording = false;
  double recordSeconds = 0;
  std::string recordError;  // why the last recording failed, empty when it did not
  bool segmenter = false;
  int64_t activeSource = -1;
};

class Pipeline {
 public:
  // Starts the worker thread.
  explicit Pipeline(PipelineParts parts = {}, PipelineTimings timings = {});
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The frame-sink callback; `context` is the pipeline.
  static void FrameSink(void* context, int64_t textureId, const uint8_t* pixels, int32_t width, int32_t height,
                        int32_t stride, int32_t rotation);
  // Copies one BGRA frame into the id's source; any thread. `due`: when the
  // frame is due; 0 = as it arrives.
  void OnFrame(int64_t id, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t rotation,
               FrameDue due = {});
  // The WebRTC module's answer to when the frame its callback delivers is
  // due, and whether that is still a guess; without the first, frames are
  // due as they arrive, without the second, the answers are taken as known.
  void SetPresentationTimeQuery(OmviaFramePresentationTimeFn query,
                                OmviaFramePresentationTimeGuessedFn guessed = nullptr) {
    presentationGuessed_ = guessed;
    presentationTime_ = query;
  }
  // The module's record of the sound it plays, which recordings align their
  // captured sound with.
  void SetPlayedLoudnessQuery(OmviaPlayedLoudnessFn query) { recorder_.SetPlayedLoudnessQuery(query); }

  void AddSource(int64_t id);
  void RemoveSource(int64_t id);
  void SetActiveSource(int64_t id);
  int64_t ActiveSource() const { return activeId_.load(); }

  // Applies `mutation` and sanitises under the configuration lock, then
  // restarts a running camera whose size no longer matches.
  void UpdateConfig(const std::function<void(PipelineConfig&)>& mutation);
  PipelineConfig Config();

  void SetOverlay(OverlayBitmap overlay) { images_.SetOverlay(std::move(overlay)); }
  void SetBackgroundImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);
  void SetPlaceholder(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);
  void SetFrameAvailableCallback(std::function<void()> callback);
  void SetPreviewEnabled(bool enabled) { publisher_.SetPreviewEnabled(enabled); }
  void SetPreviewMaxSide(int32_t maxSide) { publisher_.SetPreviewMaxSide(maxSide); }
  const std::shared_ptr<PreviewBuffer>& Preview() const { return publisher_.Preview(); }

  bool StartVirtualCamera(std::string& message);
  void StopVirtualCamera() { camera_.Stop(); }
  VirtualCameraStatus CameraStatus() { return camera_.Status(); }
  int32_t RegisterVirtualCamera(bool install) { return camera_.Register(install); }

  // Fills the output size, and the fps when it is not positive, from the configuration.
  bool StartRecording(RecordOptions options, std::string& message);
  // False with the message when the recording failed (see VideoRecorder).
  bool StopRecording(std::string& message) { return recorder_.Stop(message); }

  // Saves the last published frame as JPEG or PNG by the path's ending.
  bool TakeSnapshot(const std::string& path, std::string& message);
  // Loads a model and, when it loads, replaces the installed segmenter.
  bool LoadSegmenter(const std::string& path, std::string& message);

  StatsSnapshot GetStats();

 private:
  void Run();
  bool WaitForWork();
  std::shared_ptr<Source> FindSource(int64_t id);
  void RenderPictureInPicture(const PipelineConfig& config, int64_t activeId);
  void PublishPlaceholder(const PipelineConfig& config);

  const PipelineTimings timings_;
  SegmenterLoader loadSegmenter_;

  std::mutex sourcesLock_;
  std::map<int64_t, std::shared_ptr<Source>> sources_;
  std::atomic<int64_t> activeId_{-1};
  std::atomic<OmviaFramePresentationTimeFn> presentationTime_{nullptr};
  std::atomic<OmviaFramePresentationTimeGuessedFn> presentationGuessed_{nullptr};

  std::mutex configLock_;
  PipelineConfig config_;
  uint64_t configVersion_ = 1;

  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool newFrame_ = false;
  bool running_ = true;

  ImageStore images_;
  SegmenterSlot segmenter_;
  CameraOutput camera_;
  RecorderOutput recorder_;
  Publisher publisher_;

  // Worker only.
  FrameProcessor processor_;
  Image frameCopy_;
  Image pipFrame_;

  std::thread worker_;
};

}  // namespace omvia
