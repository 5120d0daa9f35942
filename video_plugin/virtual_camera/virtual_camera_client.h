// The plug-in's client of the "Omvia Camera" library: loads it from the
// program's folder, registers the device, runs one camera instance at the
// output size and sends each output frame as packed BGR.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "pipeline/outputs.h"
#include "virtual_camera/shared_library.h"

namespace omvia {

class VirtualCameraClient final : public VirtualCamera {
 public:
  // The library beside the running program.
  VirtualCameraClient();
  // The library at `libraryPath` (tests point it elsewhere).
  explicit VirtualCameraClient(std::filesystem::path libraryPath);
  // Deletes a remaining camera and unloads the library.
  ~VirtualCameraClient() override;

  bool EnsureLoaded() override;
  bool IsRegistered() override;
  int32_t Register(bool install) override;
  bool Start(int32_t width, int32_t height) override;
  void Stop() override;
  void SendFrame(const Image& frame) override;
  bool IsConnected() override;
  bool HasCamera() const override { return camera_ != nullptr; }
  int32_t CameraWidth() const override { return cameraWidth_; }
  int32_t CameraHeight() const override { return cameraHeight_; }
  std::string LibraryPath() const override { return libraryPath_; }

 private:
  struct Exports {
    void* (*create)(int, int, float) = nullptr;
    void (*destroy)(void*) = nullptr;
    void (*sendFrame)(void*, const uint8_t*) = nullptr;
    bool (*isConnected)(void*) = nullptr;
    int32_t (*registerDevice)(bool) = nullptr;
    bool (*isRegistered)() = nullptr;
  };

  std::filesystem::path fixedPath_;  // empty: beside the program
  std::string libraryPath_;          // UTF-8, set at every load attempt
  std::unique_ptr<SharedLibrary> module_;
  Exports exports_;
  void* camera_ = nullptr;
  int32_t cameraWidth_ = 0;
  int32_t cameraHeight_ = 0;
  Image cropped_;
  std::vector<uint8_t> frame_;
};

// Factory for the plug-in's built-in parts.
std::unique_ptr<VirtualCamera> CreateVirtualCameraClient();

}  // namespace omvia
