/*
 * Connects the host's method channel to one video pipeline. HandleMethodCall finds the handler for
 * a call's name, gives it a map of arguments and turns exceptions into error replies. The handlers
 * read their arguments leniently and pass them to the pipeline, while taps_ links attached sources
 * to the WebRTC hook that ResolveHook looks up on demand. Calls that may change which sources are
 * wanted tell the taps after the pipeline. Pictures travel the other way, through a texture
 * callback that borrows the pipeline's preview buffer.
 */
#include "plugin/omvia_native_plugin.h"

#include <cstdio>
#include <exception>
#include <string>

#include "plugin/argument_readers.h"
#include "plugin/builtin_parts.h"
#include "plugin/configure_reader.h"
#include "plugin/frame_sink_locator.h"

void OmviaNativePluginCApiRegisterWithRegistrar(OmviaPluginRegistrarRef registrar) {
  if (!registrar) return;
  // Nothing is thrown into the host: when the pipeline cannot start (no thread,
  // no memory) the channel stays unanswered and the application runs without
  // native video processing.
  try {
    omvia_native::OmviaNativePlugin::RegisterWithRegistrar(*engine::PluginRegistrar::fromRef(registrar));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "omvia: native plug-in not registered: %s\n", error.what());
  }
}

namespace omvia_native {
namespace {

using engine::MethodReply;
using engine::Value;
using engine::ValueMap;

// Lets handlers look up keys even when a call carries no map. The empty map is static because a
// reference to it is returned; otherwise the result refers to the call's own arguments and is
// valid only as long as they are.
const Value& ArgumentsMap(const Value& arguments) {
  static const Value kEmptyMap{ValueMap{}};
  return arguments.is<ValueMap>() ? arguments : kEmptyMap;
}

// The preview pixel-buffer texture: the engine asks for the picture and
// releases it when it has copied it; the preview lock is held in between.
struct PreviewTexture {
  // Shared ownership keeps the buffer alive for as long as the texture callback exists.
  std::shared_ptr<omvia::PreviewBuffer> buffer;
  // A member because Acquire returns its address, which has to stay valid after the function has
  // returned.
  engine::PixelBuffer descriptor;

  static void Release(void* context) { static_cast<omvia::PreviewBuffer*>(context)->Release(); }

  const engine::PixelBuffer* Acquire() {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    // Release is handed out only with a picture that was acquired, so a failed Acquire has nothing
    // to undo.
    if (!buffer->Acquire(pixels, width, height)) return nullptr;
    descriptor = engine::PixelBuffer{pixels, static_cast<size_t>(width), static_cast<size_t>(height), &Release,
                                     buffer.get()};
    return &descriptor;
  }
};

}  // namespace

// The channel's method names and their handlers. HandleMethodCall compares names exactly, so a
// handler without an entry here cannot be reached.
const OmviaNativePlugin::MethodEntry OmviaNativePlugin::kMethods[] = {
    {"attachSource", &OmviaNativePlugin::AttachSource},
    {"detachSource", &OmviaNativePlugin::DetachSource},
    {"setActiveSource", &OmviaNativePlugin::SetActiveSource},
    {"createPreviewTexture", &OmviaNativePlugin::CreatePreviewTexture},
    {"setPreviewEnabled", &OmviaNativePlugin::SetPreviewEnabled},
    {"setPreviewMaxSide", &OmviaNativePlugin::SetPreviewMaxSide},
    {"configure", &OmviaNativePlugin::Configure},
    {"setOverlay", &OmviaNativePlugin::SetOverlay},
    {"setBackgroundImage", &OmviaNativePlugin::SetBackgroundImage},
    {"setPlaceholder", &OmviaNativePlugin::SetPlaceholder},
    {"virtualCameraStatus", &OmviaNativePlugin::VirtualCameraStatus},
    {"registerVirtualCamera", &OmviaNativePlugin::RegisterVirtualCamera},
    {"startVirtualCamera", &OmviaNativePlugin::StartVirtualCamera},
    {"stopVirtualCamera", &OmviaNativePlugin::StopVirtualCamera},
    {"startRecording", &OmviaNativePlugin::StartRecording},
    {"stopRecording", &OmviaNativePlugin::StopRecording},
    {"snapshot", &OmviaNativePlugin::Snapshot},
    {"loadSegmenter", &OmviaNativePlugin::LoadSegmenter},
    {"stats", &OmviaNativePlugin::Stats},
};

void OmviaNativePlugin::RegisterWithRegistrar(engine::PluginRegistrar& registrar) {
  auto plugin = std::make_unique<OmviaNativePlugin>(registrar.messenger(), registrar.textures(), BuiltInParts(),
                                                    omvia::PipelineTimings{}, &FindFrameSinkHook);
  // The channel handler needs a plain pointer because the registrar takes over ownership below.
  // The destructor removes the handler, so the pointer is not used after the plug-in is gone.
  OmviaNativePlugin* handler = plugin.get();
  registrar.messenger().setHandler(kChannelName,
                                   [handler](const engine::MethodCall& call) { return handler->HandleMethodCall(call); });
  registrar.addPlugin(std::move(plugin));
}

// SourceTaps is built on *pipeline_, so the class has to declare pipeline_ before taps_: members
// are initialised in declaration order, whatever the order of this list.
OmviaNativePlugin::OmviaNativePlugin(engine::Messenger& messenger, engine::TextureRegistrar& textures,
                                     omvia::PipelineParts parts, omvia::PipelineTimings timings,
                                     FrameSinkLocator locateHook)
    : messenger_(messenger),
      textures_(textures),
      locateHook_(std::move(locateHook)),
      pipeline_(std::make_unique<omvia::Pipeline>(std::move(parts), timings)),
      taps_(std::make_unique<SourceTaps>(*pipeline_)) {}

// The order matters. Calls stop first, then the taps go while the pipeline they refer to still
// exists. The frame callback is cleared before the texture is unregistered, because it marks that
// texture's id. The pipeline goes last.
OmviaNativePlugin::~OmviaNativePlugin() {
  messenger_.removeHandler(kChannelName);
  taps_.reset();
  pipeline_->SetFrameAvailableCallback(nullptr);
  if (previewTextureId_ >= 0) textures_.unregisterTexture(previewTextureId_);
  pipeline_.reset();
}

MethodReply OmviaNativePlugin::HandleMethodCall(const engine::MethodCall& call) {
  for (const MethodEntry& entry : kMethods) {
    if (call.method != entry.name) continue;
    // No failure leaves the channel as an exception (an allocation for a huge
    // picture, say); it becomes an error reply.
    try {
      // Arguments of any other kind than a map reach the handler as an empty map, so it works with
      // its defaults.
      return (this->*entry.method)(ArgumentsMap(call.arguments));
    } catch (const std::exception& error) {
      return MethodReply::error("native", std::string(call.method) + " failed: " + error.what());
    }
  }
  // Reached only when no entry matched, since a matching one returns from inside the loop.
  return MethodReply::notImplemented();
}

// Looks for the hook until it is found and then keeps it. The WebRTC module may be loaded after
// this plug-in, so a failed search is not remembered and the next call tries again.
bool OmviaNativePlugin::ResolveHook() {
  if (!setFrameSink_ && locateHook_) {
    setFrameSink_ = locateHook_();
    taps_->SetHook(setFrameSink_);
    // Frames are timed by the module that delivers them, when it can say.
    if (setFrameSink_) {
      // Both answers are optional exports and may be null even though the hook was found.
      pipeline_->SetPresentationTimeQuery(FindFramePresentationTime(), FindFramePresentationTimeGuessed());
    }
    // A recording aligns the sound it captures with what the module played.
    if (setFrameSink_) pipeline_->SetPlayedLoudnessQuery(FindPlayedLoudness());
  }
  return setFrameSink_ != nullptr;
}

MethodReply OmviaNativePlugin::AttachSource(const Value& args) {
  const int64_t id = ReadInteger(args, "textureId", -1);
  // A negative id is refused before any search for the hook. A missing hook gives false and not an
  // error, so the application can simply try again later.
  if (id < 0 || !ResolveHook()) return MethodReply::success(false);
  // The pipeline has to know the source before its tap opens, because it drops frames from ids
  // that are not attached.
  pipeline_->AddSource(id);
  taps_->Attach(id);
  return MethodReply::success(true);
}

MethodReply OmviaNativePlugin::DetachSource(const Value& args) {
  const int64_t id = ReadInteger(args, "textureId", -1);
  // The reverse of AttachSource: the tap closes first, so that frames stop before the pipeline
  // forgets the source.
  taps_->Detach(id);
  pipeline_->RemoveSource(id);
  taps_->Update();  // another source may have become the active one
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::SetActiveSource(const Value& args) {
  pipeline_->SetActiveSource(ReadInteger(args, "textureId", -1));
  // Comes after the pipeline's change, so that the taps see the new active source.
  taps_->Update();
  return MethodReply::success();
}

// The texture is registered once; later calls return the same id and only enable the preview
// again.
MethodReply OmviaNativePlugin::CreatePreviewTexture(const Value&) {
  if (previewTextureId_ < 0) {
    auto texture = std::make_shared<PreviewTexture>();
    texture->buffer = pipeline_->Preview();
    // The lambda's copy of the shared pointer is what keeps the PreviewTexture alive once this
    // function returns.
    previewTextureId_ = textures_.registerTexture([texture](size_t, size_t) { return texture->Acquire(); });
    // The frame callback gets its own copies of the registrar's address and the id, so it does not
    // depend on this object's members. The destructor clears it before the texture goes.
    engine::TextureRegistrar* textures = &textures_;
    const int64_t id = previewTextureId_;
    pipeline_->SetFrameAvailableCallback([textures, id] { textures->markFrameAvailable(id); });
  }
  pipeline_->SetPreviewEnabled(true);
  return MethodReply::success(previewTextureId_);
}

MethodReply OmviaNativePlugin::SetPreviewEnabled(const Value& args) {
  pipeline_->SetPreviewEnabled(ReadBool(args, "enabled", true));
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::SetPreviewMaxSide(const Value& args) {
  // A missing or mistyped limit reads as 0, which means the preview is not scaled down.
  pipeline_->SetPreviewMaxSide(ReadInt32(args, "maxSide", 0));
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::Configure(const Value& args) {
  // The map is applied to the current configuration inside UpdateConfig, so keys that are not sent
  // keep their values and the whole map counts as one update.
  pipeline_->UpdateConfig([&args](omvia::PipelineConfig& config) { ReadConfigure(args, config); });
  taps_->Update();  // the picture-in-picture source may have changed
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::SetOverlay(const Value& args) {
  omvia::OverlayBitmap overlay;
  overlay.rgba = ReadBytes(args, "rgba");
  overlay.width = static_cast<int32_t>(ReadInteger(args, "width", 0));
  overlay.height = static_cast<int32_t>(ReadInteger(args, "height", 0));
  overlay.x = static_cast<int32_t>(ReadInteger(args, "x", 0));
  overlay.y = static_cast<int32_t>(ReadInteger(args, "y", 0));
  overlay.opacity = static_cast<float>(ReadNumber(args, "opacity", 1.0));
  // The pipeline replaces a record whose bytes do not cover width x height by
  // the empty overlay, which removes any overlay.
  pipeline_->SetOverlay(std::move(overlay));
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::SetBackgroundImage(const Value& args) {
  pipeline_->SetBackgroundImage(ReadBytes(args, "rgba"), static_cast<int32_t>(ReadInteger(args, "width", 0)),
                                static_cast<int32_t>(ReadInteger(args, "height", 0)));
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::SetPlaceholder(const Value& args) {
  pipeline_->SetPlaceholder(ReadBytes(args, "rgba"), static_cast<int32_t>(ReadInteger(args, "width", 0)),
                            static_cast<int32_t>(ReadInteger(args, "height", 0)));
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::VirtualCameraStatus(const Value&) {
  const omvia::VirtualCameraStatus status = pipeline_->CameraStatus();
  return MethodReply::success(ValueMap{
      {"loaded", status.loaded},
      {"registered", status.registered},
      {"running", status.running},
      {"connected", status.connected},
      {"dllPath", status.dllPath},
  });
}

MethodReply OmviaNativePlugin::RegisterVirtualCamera(const Value& args) {
  const int32_t status = pipeline_->RegisterVirtualCamera(ReadBool(args, "install", true));
  // The status number is passed on as a successful reply, so the caller has to inspect it. It is
  // widened because integers are sent as 64 bits here.
  return MethodReply::success(static_cast<int64_t>(status));
}

MethodReply OmviaNativePlugin::StartVirtualCamera(const Value&) {
  std::string message;
  // The pipeline's message becomes the text of the error reply, under a code that names the
  // feature; recording, snapshots and the segmenter follow the same pattern.
  if (!pipeline_->StartVirtualCamera(message)) return MethodReply::error("vcam", message);
  return MethodReply::success(true);
}

MethodReply OmviaNativePlugin::StopVirtualCamera(const Value&) {
  pipeline_->StopVirtualCamera();
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::StartRecording(const Value& args) {
  omvia::RecordOptions options;
  options.path = ReadString(args, "path");
  // ReadString gives an empty string for a missing key as well as for a value that is not a
  // string, so this one check covers both.
  if (options.path.empty()) return MethodReply::error("record", "path is required");
  // Options that are absent or of the wrong kind take the defaults given here: a bit rate sent as
  // text is read as 8000. Numbers beyond 32 bits are saturated.
  options.bitrateKbps = ReadInt32(args, "bitrateKbps", 8000);
  options.fps = ReadInt32(args, "fps", 0);
  options.audio = ReadBool(args, "audio", true);
  options.audioDevice = ReadString(args, "audioDevice");
  options.timelapse = ReadInt32(args, "timelapse", 1);
  std::string message;
  if (!pipeline_->StartRecording(std::move(options), message)) return MethodReply::error("record", message);
  return MethodReply::success(true);
}

MethodReply OmviaNativePlugin::StopRecording(const Value&) {
  std::string message;
  if (!pipeline_->StopRecording(message)) return MethodReply::error("record", message);
  return MethodReply::success();
}

MethodReply OmviaNativePlugin::Snapshot(const Value& args) {
  std::string message;
  if (!pipeline_->TakeSnapshot(ReadString(args, "path"), message)) return MethodReply::error("snapshot", message);
  return MethodReply::success(true);
}

MethodReply OmviaNativePlugin::LoadSegmenter(const Value& args) {
  std::string message;
  // In a build without a loader the pipeline refuses with a message, so the caller gets an
  // ordinary error reply.
  if (!pipeline_->LoadSegmenter(ReadString(args, "path"), message)) return MethodReply::error("segmenter", message);
  return MethodReply::success(true);
}

MethodReply OmviaNativePlugin::Stats(const Value&) {
  const omvia::StatsSnapshot stats = pipeline_->GetStats();
  // Asking for statistics also repeats the search for the hook, so an application that polls them
  // sees frameTap turn true once the WebRTC module is loaded, without attaching a source first.
  const bool frameTap = ResolveHook();
  return MethodReply::success(ValueMap{
      {"inFps", stats.inFps},
      {"outFps", stats.outFps},
      {"processMs", stats.processMs},
      {"sourceWidth", stats.sourceWidth},
      {"sourceHeight", stats.sourceHeight},
      {"vcamRunning", stats.vcamRunning},
      {"vcamConnected", stats.vcamConnected},
      {"recording", stats.recording},
      {"recordSeconds", stats.recordSeconds},
      {"recordError", stats.recordError},
      {"segmenter", stats.segmenter},
      {"activeSource", stats.activeSource},
      {"frameTap", frameTap},
  });
}

}  // namespace omvia_native
