// The native video plug-in: the "omvia_native" method channel in front of the
// frame pipeline, the preview texture and the WebRTC module's frame-sink hook.
//
// Recording on the channel:
//   "startRecording" {path, bitrateKbps, fps, audio, audioDevice, timelapse}
//       -> true, or error "record" ("path is required", or why it could not start)
//   "stopRecording" -> ok once the file is finished; error "record" with the
//       reason when the recording failed (a write failed while recording or
//       while finishing the file); ok when idle with nothing to report
//   "stats" -> "recording" (false as soon as a recording fails by itself),
//       "recordSeconds", and "recordError": why the last recording failed
//       (e.g. the disk is full), "" when it did not; cleared by the next start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/plugin_registrar.h"
#include "pipeline/frame_sink.h"
#include "pipeline/pipeline.h"
#include "plugin/source_taps.h"

extern "C" __attribute__((visibility("default"))) void OmviaNativePluginCApiRegisterWithRegistrar(
    OmviaPluginRegistrarRef registrar);

namespace omvia_native {

inline constexpr const char* kChannelName = "omvia_native";

using FrameSinkLocator = std::function<OmviaSetFrameSinkFn()>;

class OmviaNativePlugin final : public engine::Plugin {
 public:
  // Creates the channel and the plug-in and hands the plug-in to the registrar.
  static void RegisterWithRegistrar(engine::PluginRegistrar& registrar);

  OmviaNativePlugin(engine::Messenger& messenger, engine::TextureRegistrar& textures, omvia::PipelineParts parts,
                    omvia::PipelineTimings timings, FrameSinkLocator locateHook);
  ~OmviaNativePlugin() override;

  engine::MethodReply HandleMethodCall(const engine::MethodCall& call);

 private:
  using Method = engine::MethodReply (OmviaNativePlugin::*)(const engine::Value& args);
  struct MethodEntry {
    const char* name;
    Method method;
  };
  static const MethodEntry kMethods[];

  bool ResolveHook();

  engine::MethodReply AttachSource(const engine::Value& args);
  engine::MethodReply DetachSource(const engine::Value& args);
  engine::MethodReply SetActiveSource(const engine::Value& args);
  engine::MethodReply CreatePreviewTexture(const engine::Value& args);
  engine::MethodReply SetPreviewEnabled(const engine::Value& args);
  engine::MethodReply SetPreviewMaxSide(const engine::Value& args);
  engine::MethodReply Configure(const engine::Value& args);
  engine::MethodReply SetOverlay(const engine::Value& args);
  engine::MethodReply SetBackgroundImage(const engine::Value& args);
  engine::MethodReply SetPlaceholder(const engine::Value& args);
  engine::MethodReply VirtualCameraStatus(const engine::Value& args);
  engine::MethodReply RegisterVirtualCamera(const engine::Value& args);
  engine::MethodReply StartVirtualCamera(const engine::Value& args);
  engine::MethodReply StopVirtualCamera(const engine::Value& args);
  engine::MethodReply StartRecording(const engine::Value& args);
  engine::MethodReply StopRecording(const engine::Value& args);
  engine::MethodReply Snapshot(const engine::Value& args);
  engine::MethodReply LoadSegmenter(const engine::Value& args);
  engine::MethodReply Stats(const engine::Value& args);

  engine::Messenger& messenger_;
  engine::TextureRegistrar& textures_;
  FrameSinkLocator locateHook_;
  OmviaSetFrameSinkFn setFrameSink_ = nullptr;
  std::unique_ptr<omvia::Pipeline> pipeline_;
  std::unique_ptr<SourceTaps> taps_;
  int64_t previewTextureId_ = -1;
};

}  // namespace omvia_native
