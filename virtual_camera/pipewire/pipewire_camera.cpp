#include "pipewire_camera.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "frame_header.h"
#include "pixel_formats.h"

namespace omvia {
namespace {

void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Seconds to wait for the daemon to answer a round trip before giving up.
constexpr double kDaemonAnswerSeconds = 2.0;
constexpr int kNodeSearchAttempts = 4;

// One round trip to the daemon: once it answers, it has handled every
// message this client sent before. Runs with the loop locked.
class DaemonRoundTrip {
 public:
  DaemonRoundTrip(pw_thread_loop* loop, pw_core* core) : loop_(loop), core_(core) {}

  // False when the daemon did not answer in time.
  bool Wait() {
    static const pw_core_events coreEvents = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.done = &DaemonRoundTrip::OnDone;
      return events;
    }();
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    while (!done_) {
      if (pw_thread_loop_timed_wait(loop_, static_cast<int>(kDaemonAnswerSeconds)) != 0) break;
    }
    spa_hook_remove(&coreListener_);
    return done_;
  }

 private:
  static void OnDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<DaemonRoundTrip*>(data);
    if (id == PW_ID_CORE && seq == self->syncSeq_) {
      self->done_ = true;
      pw_thread_loop_signal(self->loop_, false);
    }
  }

  pw_thread_loop* loop_;
  pw_core* core_;
  spa_hook coreListener_{};
  int syncSeq_ = 0;
  bool done_ = false;
};

// Looks through the daemon's registry for a node already called kCameraNodeName
// (another process publishing the camera). Runs with the loop locked.
class NodeSearch {
 public:
  NodeSearch(pw_thread_loop* loop, pw_core* core) : loop_(loop), core_(core) {}

  // True when such a node exists; false also when the daemon did not answer.
  bool Found() {
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (!registry_) return false;
    static const pw_registry_events registryEvents = [] {
      pw_registry_events events{};
      events.version = PW_VERSION_REGISTRY_EVENTS;
      events.global = &NodeSearch::OnGlobal;
      return events;
    }();
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    // The registry lists every global before the answer to the round trip.
    DaemonRoundTrip(loop_, core_).Wait();
    spa_hook_remove(&registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    return found_;
  }

 private:
  static void OnGlobal(void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* self = static_cast<NodeSearch*>(data);
    if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    if (name && std::strcmp(name, kCameraNodeName) == 0) self->found_ = true;
  }

  pw_thread_loop* loop_;
  pw_core* core_;
  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  bool found_ = false;
};

}  // namespace

struct PipeWireCamera::Listener {
  spa_hook hook{};
};

bool PipeWireCamera::CanPublish() {
  InitPipeWire();
  pw_loop* loop = pw_loop_new(nullptr);
  if (!loop) return false;
  pw_context* context = pw_context_new(loop, nullptr, 0);
  bool reachable = false;
  if (context) {
    pw_core* core = pw_context_connect(context, nullptr, 0);
    reachable = core != nullptr;
    if (core) pw_core_disconnect(core);
    pw_context_destroy(context);
  }
  pw_loop_destroy(loop);
  return reachable;
}

std::unique_ptr<PipeWireCamera> PipeWireCamera::Create(int width, int height, float frameRate) {
  if (!IsValidSenderFormat(width, height, frameRate)) return nullptr;
  InitPipeWire();
  std::unique_ptr<PipeWireCamera> camera(new PipeWireCamera(width, height, frameRate));
  if (!camera->Connect()) return nullptr;
  return camera;
}

PipeWireCamera::PipeWireCamera(int width, int height, float frameRate)
    : width_(width), height_(height), frameRate_(frameRate), picture_(PictureBytes(width, height), 0) {
  pacing_.Start();
}

bool PipeWireCamera::Connect() {
  loop_ = pw_thread_loop_new("omvia-camera", nullptr);
  if (!loop_) return false;
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (!context_ || pw_thread_loop_start(loop_) != 0) return false;

  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect(context_, nullptr, 0);
  if (!core_ || NodePublishedElsewhere()) {
    pw_thread_loop_unlock(loop_);
    return false;
  }
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_MEDIA_CLASS, "Video/Source",
                                           PW_KEY_NODE_NAME, kCameraNodeName, PW_KEY_NODE_DESCRIPTION,
                                           kCameraNodeName, PW_KEY_NODE_NICK, kCameraNodeName, nullptr);
  stream_ = pw_stream_new(core_, kCameraNodeName, props);
  if (!stream_) {
    pw_thread_loop_unlock(loop_);
    return false;
  }
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state oldState, pw_stream_state state, const char* error) {
      OnStateChanged(data, oldState, state, error);
    };
    e.param_changed = [](void* data, uint32_t id, const spa_pod* param) { OnParamChanged(data, id, param); };
    e.process = &PipeWireCamera::OnProcess;
    return e;
  }();
  listener_ = std::make_unique<Listener>();
  pw_stream_add_listener(stream_, &listener_->hook, &events, this);

  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_rectangle size{static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
  spa_pod_frame frame;
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  // The sender's own BGR first; YUY2 for consumers that only take YUV.
  spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGR, SPA_VIDEO_FORMAT_BGR, SPA_VIDEO_FORMAT_YUY2),
                      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), 0);
  spa_fraction rate{static_cast<uint32_t>(std::lround(frameRate_ * 1000)), 1000};
  spa_fraction preferred{30, 1}, lowest{0, 1}, highest{1000, 1};
  if (frameRate_ > 0.0f) {
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
  } else {
    // No announced rate: consumers see the rate at which pictures arrive.
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&preferred, &lowest, &highest), 0);
  }
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame))};
  // The picture is handed out inside the cycle that the trigger starts
  // (RT_PROCESS). Otherwise the stream calls back from the loop while the
  // cycle already runs, and a picture that misses it is replaced by the next
  // one before any consumer sees it: a quick copy (BGR) lost up to one frame in six.
  const int result = pw_stream_connect(
      stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
      params, 1);
  // Return only once the daemon lists the node (or refused it), so that
  // another process looking for the camera right after sees it.
  while (result >= 0 && (state_ == PW_STREAM_STATE_UNCONNECTED || state_ == PW_STREAM_STATE_CONNECTING)) {
    if (pw_thread_loop_timed_wait(loop_, static_cast<int>(kDaemonAnswerSeconds)) != 0) break;
  }
  const bool published = result >= 0 && (state_ == PW_STREAM_STATE_PAUSED || state_ == PW_STREAM_STATE_STREAMING);
  pw_thread_loop_unlock(loop_);
  return published;
}

bool PipeWireCamera::NodePublishedElsewhere() {
  // A node this process just destroyed may still be listed for a moment: look
  // again a few times before calling the name taken.
  for (int attempt = 0; attempt < kNodeSearchAttempts; ++attempt) {
    if (attempt > 0) {
      pw_thread_loop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pw_thread_loop_lock(loop_);
    }
    if (!NodeSearch(loop_, core_).Found()) return false;
  }
  return true;
}

PipeWireCamera::~PipeWireCamera() {
  // The node is gone from the daemon before this returns, so a camera created
  // right after (a new size) does not find it and give up.
  if (loop_ && core_ && stream_) {
    pw_thread_loop_lock(loop_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    DaemonRoundTrip(loop_, core_).Wait();
    pw_thread_loop_unlock(loop_);
  }
  if (loop_) pw_thread_loop_stop(loop_);
  if (stream_) pw_stream_destroy(stream_);
  if (core_) pw_core_disconnect(core_);
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

void PipeWireCamera::OnStateChanged(void* data, int, int state, const char*) {
  auto* self = static_cast<PipeWireCamera*>(data);
  self->state_ = state;
  self->streaming_.store(state == PW_STREAM_STATE_STREAMING);
  pw_thread_loop_signal(self->loop_, false);
}

void PipeWireCamera::OnParamChanged(void* data, uint32_t id, const void* param) {
  auto* self = static_cast<PipeWireCamera*>(data);
  if (id != SPA_PARAM_Format || !param) return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(static_cast<const spa_pod*>(param), &info) < 0) return;
  self->yuy2_.store(info.format == SPA_VIDEO_FORMAT_YUY2);
  const int stride = self->Stride();
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(stride * self->height_), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
  pw_stream_update_params(self->stream_, params, 1);
}

void PipeWireCamera::OnProcess(void* data) {
  auto* self = static_cast<PipeWireCamera*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
  if (!buffer) return;
  spa_data& block = buffer->buffer->datas[0];
  const size_t bytes = static_cast<size_t>(self->Stride()) * static_cast<size_t>(self->height_);
  if (block.data && block.chunk && block.maxsize >= bytes) {
    std::lock_guard<std::mutex> lock(self->pictureMutex_);
    if (self->yuy2_.load()) {
      BgrToYuy2(self->picture_.data(), self->width_, self->height_, static_cast<uint8_t*>(block.data));
    } else {
      std::memcpy(block.data, self->picture_.data(), bytes);
    }
    block.chunk->offset = 0;
    block.chunk->size = static_cast<uint32_t>(bytes);
    block.chunk->stride = self->Stride();
  }
  pw_stream_queue_buffer(self->stream_, buffer);
}

void PipeWireCamera::SendFrame(const uint8_t* picture) {
  if (!picture) return;
  pacing_.WaitForSlot(frameRate_, picturesSent_);
  {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    std::memcpy(picture_.data(), picture, picture_.size());
  }
  ++picturesSent_;
  pw_thread_loop_lock(loop_);
  if (streaming_.load()) pw_stream_trigger_process(stream_);
  pw_thread_loop_unlock(loop_);
}

bool PipeWireCamera::WaitForConnection(float timeoutSeconds) const {
  IntervalTimer timer;
  for (;;) {
    if (IsConnected()) return true;
    if (timeoutSeconds > 0.0f && timer.ElapsedSeconds() >= timeoutSeconds) return false;
    PreciseSleep(0.001);
  }
}

}  // namespace omvia
