// The application's client of the native video plug-in, over the method
// channel "omvia_native". Each operation is one channel call whose answer is
// decoded into the application's types:
//  - a channel error becomes OmviaNativeException(code, message);
//  - no plug-in on the channel (or a method it does not implement) gives no
//    result, so every operation answers with its documented default;
//  - any other failure propagates unchanged.
// Operations complete only once the native side has answered.
#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>

#include "effects/output_bitmap.h"
#include "effects/output_settings.h"
#include "engine/method_channel.h"
#include "native/omvia_native_exception.h"
#include "native/pipeline_stats.h"

namespace omvia::app {

struct RecordingRequest {
  std::string path;
  int bitrateKbps = 0;
  int fps = 30;
  bool audio = false;
  std::string audioDevice;
  int timelapse = 1;
};

class OmviaNative {
 public:
  static constexpr const char* channelName = "omvia_native";

  explicit OmviaNative(engine::Messenger& messenger) : messenger_(&messenger) {}
  OmviaNative(const OmviaNative&) = delete;
  OmviaNative& operator=(const OmviaNative&) = delete;

  // The process-wide client. Until the host attaches the engine's messenger
  // it talks to an empty one, so it answers as with no native plug-in.
  static OmviaNative& instance();
  static void attachInstance(engine::Messenger& messenger);

  QCoro::Task<int64_t> createPreviewTexture();  // 0 without a plug-in
  QCoro::Task<PipelineStats> stats();
  QCoro::Task<> setActiveSource(int64_t textureId);
  QCoro::Task<> setPreviewEnabled(bool enabled);
  QCoro::Task<> setPreviewMaxSide(int maxSide);
  QCoro::Task<bool> attachSource(int64_t textureId);
  QCoro::Task<> detachSource(int64_t textureId);
  QCoro::Task<> configure(const OutputSettings& settings);
  QCoro::Task<> loadSegmenter(const std::string& path);
  // No bitmap clears the overlay.
  QCoro::Task<> setOverlay(const std::optional<OutputBitmap>& bitmap);
  QCoro::Task<> setBackgroundImage(const engine::Bytes& rgba, int width, int height);
  QCoro::Task<> setPlaceholder(const engine::Bytes& rgba, int width, int height);
  QCoro::Task<VirtualCameraStatus> virtualCameraStatus();
  QCoro::Task<> startVirtualCamera();
  QCoro::Task<> stopVirtualCamera();
  QCoro::Task<int> registerVirtualCamera(bool install);  // -2 without a plug-in
  QCoro::Task<> snapshot(const std::string& path);
  QCoro::Task<> startRecording(const RecordingRequest& request);
  QCoro::Task<> stopRecording();

 private:
  // The decoded result; null when the plug-in gave none.
  engine::Value call(const std::string& method, engine::Value arguments = {});

  engine::Messenger* messenger_;
};

}  // namespace omvia::app
