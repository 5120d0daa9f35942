/*
 * Carries frames from the module's callback to one worker thread. OnFrame stores the pixels in the
 * source of that id and raises newFrame_; WaitForWork consumes the flag, and Run copies the active
 * source's frame, processes it and publishes the result. Settings and source changes come from
 * other threads under their own locks or atomics, and the worker picks them up on its next pass.
 * FrameSink gets the pipeline as a raw pointer, so the sink has to be removed before the pipeline
 * is destroyed.
 */
#include "pipeline/pipeline.h"

#include <exception>

#include "pipeline/clock.h"
#include "snapshot/image_writer.h"

namespace omvia {

Pipeline::Pipeline(PipelineParts parts, PipelineTimings timings)
    : timings_(timings),
      loadSegmenter_(std::move(parts.loadSegmenter)),
      camera_(std::move(parts.camera)),
      recorder_(std::move(parts.recorder)),
      publisher_(images_, camera_, recorder_),
      processor_(segmenter_, images_) {
  // Started last, when every member exists, because Run uses them at once.
  worker_ = std::thread([this] { Run(); });
}

Pipeline::~Pipeline() {
  {
    // Changing the flag under the lock keeps the worker from testing it, missing the notification
    // and then sleeping on until its timeout. The join comes before the outputs are stopped, so no
    // frame is published to them afterwards.
    std::lock_guard guard(wakeLock_);
    running_ = false;
  }
  wake_.notify_all();
  worker_.join();
  std::string ignored;
  recorder_.Stop(ignored);
  camera_.Stop();
  publisher_.Preview()->Clear();
  publisher_.ReleaseLastOutput();
}

void Pipeline::FrameSink(void* context, int64_t textureId, const uint8_t* pixels, int32_t width, int32_t height,
                         int32_t stride, int32_t rotation) {
  if (!context) return;
  // Called from the WebRTC module's C code: nothing may be thrown back into it.
  // A frame that cannot be stored (no memory for its size) is dropped.
  try {
    auto* pipeline = static_cast<Pipeline*>(context);
    // Loaded in the reverse of the order in which SetPresentationTimeQuery stores them, so a newly
    // installed query is not combined with the guess function of an earlier one.
    const OmviaFramePresentationTimeFn due = pipeline->presentationTime_.load();
    const OmviaFramePresentationTimeGuessedFn guessed = pipeline->presentationGuessed_.load();
    FrameDue frameDue;
    if (due != nullptr) frameDue = {due(), guessed != nullptr && guessed() != 0};
    pipeline->OnFrame(textureId, pixels, width, height, stride, rotation, frameDue);
  } catch (const std::exception&) {
  }
}

void Pipeline::OnFrame(int64_t id, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                       int32_t rotation, FrameDue due) {
  // A frame the copy could read past the end of is dropped like one without size.
  if (!pixels || width <= 0 || height <= 0 || static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4) return;
  std::shared_ptr<Source> source = FindSource(id);
  if (!source) return;
  source->Store(pixels, width, height, stride, rotation, MonotonicNs(), due);
  // Frames of other sources are stored without waking the worker; a picture-in-picture source is
  // read when the active picture is next rendered.
  if (id == activeId_.load()) {
    {
      std::lock_guard guard(wakeLock_);
      newFrame_ = true;
    }
    wake_.notify_one();
  }
}

// The returned shared pointer keeps the source alive for the caller even if RemoveSource erases it
// meanwhile.
std::shared_ptr<Source> Pipeline::FindSource(int64_t id) {
  std::lock_guard guard(sourcesLock_);
  auto it = sources_.find(id);
  return it == sources_.end() ? nullptr : it->second;
}

void Pipeline::AddSource(int64_t id) {
  std::lock_guard guard(sourcesLock_);
  if (!sources_.count(id)) sources_.emplace(id, std::make_shared<Source>());
  int64_t none = -1;
  // The exchange succeeds only while the active id is -1, so the first source becomes active and
  // later ones do not displace it.
  activeId_.compare_exchange_strong(none, id);
}

void Pipeline::RemoveSource(int64_t id) {
  std::lock_guard guard(sourcesLock_);
  sources_.erase(id);
  // The map is ordered, so the lowest remaining id takes over: removing active 5 from 3, 5, 9
  // activates 3. The worker is not woken and notices at its next pass.
  if (activeId_.load() == id) activeId_.store(sources_.empty() ? -1 : sources_.begin()->first);
}

void Pipeline::SetActiveSource(int64_t id) {
  activeId_.store(id);
  {
    std::lock_guard guard(wakeLock_);
    // Raised without a new frame so that the worker handles the switch at once instead of after
    // its wait.
    newFrame_ = true;
  }
  wake_.notify_all();
}

void Pipeline::UpdateConfig(const std::function<void(PipelineConfig&)>& mutation) {
  int32_t width = 0, height = 0;
  {
    std::lock_guard guard(configLock_);
    // Runs with configLock_ held, so the mutation must not call Config or UpdateConfig, which
    // would lock the same mutex again. The size is copied out so that the camera is called after
    // the lock is released.
    mutation(config_);
    SanitiseConfig(config_);
    configVersion_ += 1;
    width = config_.width;
    height = config_.height;
  }
  camera_.FollowSize(width, height);
}

PipelineConfig Pipeline::Config() {
  std::lock_guard guard(configLock_);
  return config_;
}

void Pipeline::SetBackgroundImage(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  images_.SetBackgroundImage(rgba, width, height);
}

void Pipeline::SetPlaceholder(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  images_.SetPlaceholder(rgba, width, height);
}

void Pipeline::SetFrameAvailableCallback(std::function<void()> callback) {
  publisher_.Preview()->SetFrameAvailableCallback(std::move(callback));
}

bool Pipeline::StartVirtualCamera(std::string& message) {
  const PipelineConfig config = Config();
  return camera_.Start(config.width, config.height, message);
}

bool Pipeline::StartRecording(RecordOptions options, std::string& message) {
  const PipelineConfig config = Config();
  // The size is fixed here for the whole recording. If the configured size changes later, the
  // recorder skips the frames that no longer match.
  options.width = config.width;
  options.height = config.height;
  if (options.fps <= 0) options.fps = config.fps;
  return recorder_.Start(options, message);
}

bool Pipeline::TakeSnapshot(const std::string& path, std::string& message) {
  // Encoding and writing work on this local image, so a slow disk does not hold up publishing.
  const Image last = publisher_.LastOutput();
  if (last.Empty()) {
    message = "No frame yet";
    return false;
  }
  return SaveImage(last, path, message);
}

bool Pipeline::LoadSegmenter(const std::string& path, std::string& message) {
  std::unique_ptr<Segmenter> loaded;
  if (loadSegmenter_) {
    loaded = loadSegmenter_(path, message);
  } else {
    message = "segmentation is not available in this build";
  }
  // The installed segmenter is replaced only after a successful load, so a failure leaves the
  // earlier one in use.
  if (!loaded) {
    if (message.empty()) message = "could not load segmentation model";
    return false;
  }
  segmenter_.Replace(std::move(loaded));
  return true;
}

StatsSnapshot Pipeline::GetStats() {
  StatsSnapshot stats;
  publisher_.Rates(stats.outFps, stats.processMs);
  stats.activeSource = activeId_.load();
  if (std::shared_ptr<Source> source = FindSource(stats.activeSource)) {
    std::lock_guard guard(source->lock);
    // An arrival time of 0 means that no frame has come yet. With the default limit of 1500 ms, a
    // source last heard 2 seconds ago reports 0 instead of its stored rate.
    const bool fresh = source->lastArrival != 0 &&
                       MonotonicNs() - source->lastArrival <= timings_.inFpsTimeoutMs * kNsPerMs;
    stats.inFps = fresh ? source->fps : 0;
    stats.sourceWidth = source->width;
    stats.sourceHeight = source->height;
  }
  stats.vcamRunning = camera_.HasCamera();
  stats.vcamConnected = camera_.Connected();
  RecorderStatus recorder = recorder_.Status();
  stats.recording = recorder.recording;
  stats.recordSeconds = recorder.seconds;
  stats.recordError = std::move(recorder.failure);
  stats.segmenter = segmenter_.Installed();
  return stats;
}

// Returns true on a timeout as well, which lets Run check for stalls and placeholders without new
// frames. Frames that arrive during one pass collapse into a single flag, so the next pass takes
// just the newest.
bool Pipeline::WaitForWork() {
  std::unique_lock lock(wakeLock_);
  wake_.wait_for(lock, std::chrono::milliseconds(timings_.wakeMs), [this] { return newFrame_ || !running_; });
  newFrame_ = false;
  return running_;
}

void Pipeline::RenderPictureInPicture(const PipelineConfig& config, int64_t activeId) {
  if (config.pipSource < 0 || config.pipSource == activeId) return;
  std::shared_ptr<Source> pip = FindSource(config.pipSource);
  int32_t pipRotation = 0;
  if (pip && pip->CopyLatest(pipFrame_, pipRotation)) processor_.DrawPictureInPicture(pipFrame_, pipRotation, config);
}

void Pipeline::PublishPlaceholder(const PipelineConfig& config) {
  Image& output = processor_.Output();
  output.Resize(config.width, config.height);
  images_.RenderPlaceholder(output);
  publisher_.Publish(output);
}

void Pipeline::Run() {
  int64_t lastSeq = 0;
  int64_t lastActive = -1;
  int32_t lastRotation = 0;
  int64_t lastOut = MonotonicNs();
  // How long after its arrival the last fresh frame was due; a repeat of it
  // is due as long after its own publication, and as much a guess.
  int64_t dueLead = 0;
  bool dueGuessed = false;
  PipelineConfig config;
  uint64_t configVersion = 0;

  while (WaitForWork()) {
    // A failure while processing one frame (an allocation, say) costs that
    // frame only; the worker keeps running.
    try {
      {
        std::lock_guard guard(configLock_);
        config = config_;
        configVersion = configVersion_;
      }
      const int64_t activeId = activeId_.load();
      if (activeId != lastActive) {
        lastActive = activeId;
        // Makes the new source's first frame count as fresh whatever its number, and blocks the
        // stall repeat, which would otherwise show the previous source's picture still in
        // frameCopy_.
        lastSeq = 0;
        processor_.ResetAutoFrame();
      }
      std::shared_ptr<Source> source = FindSource(activeId);
      const int64_t t0 = MonotonicNs();

      bool fresh = false;
      int64_t sequence = 0;
      FrameDue due;
      if (source) {
        // Held for the copy only; the slow processing works on frameCopy_, so it does not block
        // the source.
        std::lock_guard guard(source->lock);
        if (source->sequence != lastSeq && source->width >= 1 && source->height >= 1) {
          frameCopy_.Resize(source->width, source->height);
          std::copy(source->pixels.begin(), source->pixels.end(), frameCopy_.data.begin());
          lastRotation = source->rotation;
          sequence = source->sequence;
          due = source->lastDue;
          // A frame that arrived at 1000 ms and is due at 1080 gives a lead of 80, so a repeat
          // published at 1200 is due at 1280.
          dueLead = source->lastDue.ns - source->lastArrival;
          dueGuessed = source->lastDue.guessed;
          fresh = true;
        }
      }

      if (fresh) {
        processor_.Process(frameCopy_, lastRotation, config, configVersion);
        // Set only after Process returns, so a frame whose processing throws is tried again on the
        // next pass.
        lastSeq = sequence;
        RenderPictureInPicture(config, activeId);
        publisher_.Publish(processor_.Output(), due);
        lastOut = MonotonicNs();
        publisher_.RecordProcessTime(static_cast<double>(lastOut - t0) / kNsPerMs);
      } else if (source && lastSeq != 0 && MonotonicNs() - lastOut > timings_.stallRepeatMs * kNsPerMs) {
        processor_.Process(frameCopy_, lastRotation, config, configVersion);
        RenderPictureInPicture(config, activeId);
        publisher_.Publish(processor_.Output(), {MonotonicNs() + dueLead, dueGuessed});
        lastOut = MonotonicNs();
      } else if (MonotonicNs() - lastOut > timings_.placeholderDelayMs * kNsPerMs && camera_.HasCamera()) {
        PublishPlaceholder(config);
        // Backdates the last output so that the same test passes again sooner: with 1500 and 200
        // it is set 1300 ms back, leaving 200 ms to the next placeholder.
        lastOut = MonotonicNs() - (timings_.placeholderDelayMs - timings_.placeholderRepeatMs) * kNsPerMs;
      }
    } catch (const std::exception&) {
      lastOut = MonotonicNs();
    }
  }
}

}  // namespace omvia
