/*
 * Client for the native side, reached over a method channel. Each public method packs its
 * arguments into a map keyed by name, passes through call(), and turns the answer into a typed
 * result. One shared instance begins on a messenger of its own and is pointed at the real one by
 * attachInstance, which should therefore run before calls that are meant to reach the native side.
 * The methods return tasks, but none of the bodies awaits anything: the channel is invoked
 * directly within them.
 */
#include "native/omvia_native.h"

#include <limits>
#include <stdexcept>

namespace omvia::app {

namespace {

// Whole numbers travel as 32-bit integers when they fit, as the channel's
// standard codec does, and as 64-bit integers otherwise.
engine::Value integer(int64_t v) {
  // 2147483647 still goes out as 32 bits, 2147483648 as 64.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    return engine::Value(static_cast<int32_t>(v));
  }
  return engine::Value(v);
}

// Answers may come in either width, so both are tried; other kinds give nullopt.
std::optional<int64_t> asInteger(const engine::Value& v) {
  if (auto i = v.tryAs<int32_t>()) return *i;
  if (auto l = v.tryAs<int64_t>()) return *l;
  return std::nullopt;
}

// Separates no answer from a wrong one: null yields the fallback, any other non-integer throws
// with the method's name.
int64_t requireInteger(const engine::Value& v, const char* method, int64_t fallback) {
  if (v.isNull()) return fallback;
  auto i = asInteger(v);
  if (!i) throw std::runtime_error(std::string("omvia_native: ") + method + " answered a non-integer");
  return *i;
}

engine::Value pictureArguments(const engine::Bytes& rgba, int width, int height) {
  return engine::ValueMap{{"rgba", rgba}, {"width", width}, {"height", height}};
}

// A function-local static, so it exists before the client that points to it and is destroyed after
// that client.
engine::Messenger& detachedMessenger() {
  static engine::Messenger messenger;
  return messenger;
}

}  // namespace

OmviaNative& OmviaNative::instance() {
  static OmviaNative client(detachedMessenger());
  return client;
}

// Only the pointer is stored, so the messenger must outlive its use by the shared instance.
// Callers holding a reference from instance() see the switch too.
void OmviaNative::attachInstance(engine::Messenger& messenger) { instance().messenger_ = &messenger; }

// The single path to the channel. Only an error reply throws; a method nobody implements gives an
// empty value, and each caller decides what that means.
engine::Value OmviaNative::call(const std::string& method, engine::Value arguments) {
  // The channel object is built per call, so a newly attached messenger takes effect at the next
  // call.
  engine::MethodReply reply = engine::MethodChannel(*messenger_, channelName).invoke(method, std::move(arguments));
  switch (reply.kind) {
    case engine::MethodReply::Kind::Success:
      return std::move(reply.value);
    case engine::MethodReply::Kind::Error:
      // Thrown inside a task's body, this is held by the task and rethrown to whoever awaits it.
      throw OmviaNativeException(reply.code, reply.message);
    case engine::MethodReply::Kind::NotImplemented:
    case engine::MethodReply::Kind::MissingPlugin:
      break;
  }
  return {};
}

QCoro::Task<int64_t> OmviaNative::createPreviewTexture() {
  // A null answer becomes texture id 0.
  co_return requireInteger(call("createPreviewTexture"), "createPreviewTexture", 0);
}

QCoro::Task<PipelineStats> OmviaNative::stats() {
  engine::Value answer = call("stats");
  // A map is moved into the statistics instead of copied; other answers give default statistics.
  if (auto* map = answer.tryAs<engine::ValueMap>()) co_return PipelineStats(std::move(*map));
  co_return PipelineStats();
}

QCoro::Task<> OmviaNative::setActiveSource(int64_t textureId) {
  // Texture ids are 64-bit here but are sent in the narrower width when they fit.
  call("setActiveSource", engine::ValueMap{{"textureId", integer(textureId)}});
  co_return;
}

QCoro::Task<> OmviaNative::setPreviewEnabled(bool enabled) {
  call("setPreviewEnabled", engine::ValueMap{{"enabled", enabled}});
  co_return;
}

QCoro::Task<> OmviaNative::setPreviewMaxSide(int maxSide) {
  call("setPreviewMaxSide", engine::ValueMap{{"maxSide", maxSide}});
  co_return;
}

QCoro::Task<bool> OmviaNative::attachSource(int64_t textureId) {
  engine::Value answer = call("attachSource", engine::ValueMap{{"textureId", integer(textureId)}});
  // The type is tested first, so an empty or non-boolean answer counts as not attached.
  co_return answer.is<bool>() && answer.as<bool>();
}

QCoro::Task<> OmviaNative::detachSource(int64_t textureId) {
  call("detachSource", engine::ValueMap{{"textureId", integer(textureId)}});
  co_return;
}

QCoro::Task<> OmviaNative::configure(const OutputSettings& settings) {
  // Sends the complete map form, not a difference from the previous settings.
  call("configure", settings.toMap());
  co_return;
}

QCoro::Task<> OmviaNative::loadSegmenter(const std::string& path) {
  call("loadSegmenter", engine::ValueMap{{"path", path}});
  co_return;
}

QCoro::Task<> OmviaNative::setOverlay(const std::optional<OutputBitmap>& bitmap) {
  // Without a bitmap an empty map is sent, so the argument is a map in both cases.
  call("setOverlay", bitmap ? bitmap->toMap() : engine::Value(engine::ValueMap{}));
  co_return;
}

QCoro::Task<> OmviaNative::setBackgroundImage(const engine::Bytes& rgba, int width, int height) {
  // The pixel buffer and the stated size are sent as given; nothing here checks that they agree.
  call("setBackgroundImage", pictureArguments(rgba, width, height));
  co_return;
}

QCoro::Task<> OmviaNative::setPlaceholder(const engine::Bytes& rgba, int width, int height) {
  call("setPlaceholder", pictureArguments(rgba, width, height));
  co_return;
}

QCoro::Task<VirtualCameraStatus> OmviaNative::virtualCameraStatus() {
  co_return VirtualCameraStatus::fromValue(call("virtualCameraStatus"));
}

QCoro::Task<> OmviaNative::startVirtualCamera() {
  call("startVirtualCamera");
  co_return;
}

QCoro::Task<> OmviaNative::stopVirtualCamera() {
  call("stopVirtualCamera");
  co_return;
}

QCoro::Task<int> OmviaNative::registerVirtualCamera(bool install) {
  // A null answer becomes -2, which keeps it apart from a code of 0.
  const int64_t code = requireInteger(call("registerVirtualCamera", engine::ValueMap{{"install", install}}),
                                      "registerVirtualCamera", -2);
  co_return static_cast<int>(code);
}

QCoro::Task<> OmviaNative::snapshot(const std::string& path) {
  call("snapshot", engine::ValueMap{{"path", path}});
  co_return;
}

QCoro::Task<> OmviaNative::startRecording(const RecordingRequest& r) {
  // The request's fields are forwarded unchanged, and an error reply surfaces through the returned
  // task.
  call("startRecording", engine::ValueMap{{"path", r.path},
                                          {"bitrateKbps", r.bitrateKbps},
                                          {"fps", r.fps},
                                          {"audio", r.audio},
                                          {"audioDevice", r.audioDevice},
                                          {"timelapse", r.timelapse}});
  co_return;
}

QCoro::Task<> OmviaNative::stopRecording() {
  call("stopRecording");
  co_return;
}

}  // namespace omvia::app
